// Runs the Khronos glTF validator on every .gltf path given; prints one JSON object mapping each
// path to its error messages ("" when it has none). External buffers and images are read from
// beside the document.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import validator from 'gltf-validator';

const results = {};
for (const file of process.argv.slice(2)) {
  try {
    const report = await validator.validateBytes(new Uint8Array(await readFile(file)), {
      uri: file,
      externalResourceFunction: (uri) =>
        readFile(path.join(path.dirname(file), decodeURIComponent(uri))).then((data) => new Uint8Array(data)),
    });
    results[file] = report.issues.messages
      .filter((m) => m.severity === 0)
      .map((m) => `${m.code} ${m.pointer ?? ''}: ${m.message}`)
      .join('; ');
  } catch (error) {
    results[file] = `validator failed: ${error}`;
  }
}
process.stdout.write(JSON.stringify(results));
