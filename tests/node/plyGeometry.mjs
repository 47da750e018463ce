// Parses each PLY file named on the command line with three.js's PLYLoader and prints, as JSON by
// path, the positions it read and its index count (null without faces), or the error it raised.
import { readFileSync } from 'node:fs';
import { PLYLoader } from 'three/examples/jsm/loaders/PLYLoader.js';

const result = {};
for (const path of process.argv.slice(2)) {
  const entry = {};
  try {
    const bytes = readFileSync(path);
    const geometry = new PLYLoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    entry.positions = Array.from(geometry.getAttribute('position').array);
    entry.indices = geometry.index ? geometry.index.count : null;
  } catch (error) {
    entry.error = String(error);
  }
  result[path] = entry;
}
process.stdout.write(JSON.stringify(result));
