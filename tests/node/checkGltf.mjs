// Reads every .gltf file named on the command line with the Khronos validator and three.js's
// GLTFLoader and prints one JSON object: per file the validator's issues and image sizes, and what
// three.js built (meshes with their small arrays, skins, animation tracks).
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import validator from 'gltf-validator';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

// three.js's FileLoader reports progress with the browser's ProgressEvent, which Node lacks.
if (typeof globalThis.ProgressEvent === 'undefined') {
  globalThis.ProgressEvent = class ProgressEvent extends Event {
    constructor(type, init = {}) {
      super(type);
      Object.assign(this, init);
    }
  };
}

// Arrays of at most this many values are reported whole.
const smallArray = 256;
const small = (array) => (array && array.length <= smallArray ? Array.from(array) : null);

async function validate(file) {
  const bytes = await readFile(file);
  const report = await validator.validateBytes(new Uint8Array(bytes), {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) =>
      readFile(path.join(path.dirname(file), decodeURIComponent(uri))).then((data) => new Uint8Array(data)),
  });
  const messages = report.issues.messages.map((m) => ({ code: m.code, severity: m.severity, message: m.message, pointer: m.pointer }));
  return {
    errors: report.issues.numErrors,
    warnings: report.issues.numWarnings,
    messages,
    images: (report.info.resources || []).filter((r) => r.image).map((r) => r.image),
  };
}

// three.js fetches buffers; Node's fetch reads data URIs but no files, so the buffers are inlined.
async function loadWithThree(file) {
  const json = JSON.parse(await readFile(file, 'utf8'));
  for (const buffer of json.buffers || []) {
    if (buffer.uri && !buffer.uri.startsWith('data:')) {
      const data = await readFile(path.join(path.dirname(file), decodeURIComponent(buffer.uri)));
      buffer.uri = 'data:application/octet-stream;base64,' + data.toString('base64');
    }
  }
  // Textures need a DOM image decoder, which Node lacks: report the images, load no pixels.
  const imageCount = (json.images || []).length;
  delete json.images;
  delete json.textures;
  for (const material of json.materials || []) delete material.pbrMetallicRoughness?.baseColorTexture;
  const loader = new GLTFLoader();
  const gltf = await new Promise((resolve, reject) => loader.parse(JSON.stringify(json), '', resolve, reject));
  const meshes = [];
  // A document without scenes gives no scene.
  gltf.scene?.traverse((object) => {
    if (!object.isMesh) return;
    const g = object.geometry;
    meshes.push({
      name: object.name,
      vertexCount: g.attributes.position.count,
      indexCount: g.index ? g.index.count : 0,
      positions: small(g.attributes.position.array),
      uvs: g.attributes.uv ? small(g.attributes.uv.array) : null,
      indices: g.index ? small(g.index.array) : null,
      morphTargets: (g.morphAttributes.position || []).map((a) => small(a.array)),
      morphTargetCount: (g.morphAttributes.position || []).length,
      skinned: !!object.isSkinnedMesh,
      bones: object.isSkinnedMesh ? object.skeleton.bones.length : 0,
      skinIndex: g.attributes.skinIndex ? small(g.attributes.skinIndex.array) : null,
      skinWeight: g.attributes.skinWeight ? small(g.attributes.skinWeight.array) : null,
    });
  });
  const rootCount = gltf.scene ? gltf.scene.children.length : 0;
  const animations = gltf.animations.map((clip) => ({
    name: clip.name,
    tracks: clip.tracks.map((t) => ({ name: t.name, times: small(t.times), values: small(t.values) })),
  }));
  return { meshes, animations, rootCount, imageCount };
}

const result = {};
for (const file of process.argv.slice(2)) {
  const entry = {};
  try {
    entry.validator = await validate(file);
  } catch (e) {
    entry.validatorFailure = String(e);
  }
  try {
    entry.three = await loadWithThree(file);
  } catch (e) {
    entry.threeFailure = String(e && e.stack ? e.stack : e);
  }
  result[path.basename(file)] = entry;
}
process.stdout.write(JSON.stringify(result));
