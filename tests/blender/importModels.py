# Imports each model file named after "--" (the first name is the JSON file to write) into an empty
# scene and records its meshes: mesh-local positions, faces, loop UVs and image texture names. Each
# imported STL file is also exported again as binary STL beside it, as <name>.blender.stl.
import builtins
import json
import sys

import bpy
import io_scene_x3d.import_x3d as x3d

# Python 3.11 dropped the "U" open mode that this importer still passes.
x3d.open = lambda name, mode="r", *args, **kwargs: builtins.open(name, mode.replace("U", ""), *args, **kwargs)

arguments = sys.argv[sys.argv.index("--") + 1:]
result = {}
for path in arguments[1:]:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if path.endswith(".stl"):
        bpy.ops.import_mesh.stl(filepath=path)
    else:
        bpy.ops.import_scene.x3d(filepath=path)
    meshes = []
    for obj in bpy.context.scene.objects:
        if obj.type != "MESH":
            continue
        mesh = obj.data
        uv = mesh.uv_layers.active.data if mesh.uv_layers.active else None
        images = [node.image.name for material in mesh.materials if material and material.node_tree
                  for node in material.node_tree.nodes if node.type == "TEX_IMAGE" and node.image]
        meshes.append({
            "positions": [list(v.co) for v in mesh.vertices],
            "faces": [list(p.vertices) for p in mesh.polygons],
            "uv": [list(uv[i].uv) for p in mesh.polygons for i in p.loop_indices] if uv else [],
            "images": images,
        })
    if path.endswith(".stl"):
        bpy.ops.export_mesh.stl(filepath=path + ".blender.stl", ascii=False)
    result[path] = meshes
with open(arguments[0], "w") as out:
    json.dump(result, out)
