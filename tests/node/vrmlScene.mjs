// Parses each VRML file named on the command line with three.js's VRMLLoader and prints, as JSON by
// path, the meshes it built (positions, texture coordinates) and the texture URLs it asked for.
import { readFileSync } from 'node:fs';
import * as THREE from 'three';
import { VRMLLoader } from 'three/examples/jsm/loaders/VRMLLoader.js';

let urls = [];
// No images are decoded under Node: record what the loader asks for.
THREE.TextureLoader.prototype.load = function (url) {
  urls.push(url);
  return new THREE.Texture();
};

const result = {};
for (const path of process.argv.slice(2)) {
  urls = [];
  const entry = { meshes: [] };
  try {
    const scene = new VRMLLoader().parse(readFileSync(path, 'utf8'), '');
    scene.traverse((object) => {
      if (!object.isMesh) return;
      const geometry = object.geometry;
      const uv = geometry.getAttribute('uv');
      entry.meshes.push({
        positions: Array.from(geometry.getAttribute('position').array),
        uv: uv ? Array.from(uv.array) : null,
      });
    });
  } catch (error) {
    entry.error = String(error);
  }
  entry.urls = urls;
  result[path] = entry;
}
process.stdout.write(JSON.stringify(result));
