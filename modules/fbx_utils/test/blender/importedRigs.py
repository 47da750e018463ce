# Imports each FBX file given and prints what Blender made of it, one JSON line per file:
#   blender -b --factory-startup --python importedRigs.py -- <a.fbx> [<b.fbx> ...]
# Each line starts with "RIG " and holds the file, whether the import finished, the armatures'
# bone names, and per mesh object its vertex and face counts, UV layer names, modifier types and
# vertex groups as {group: [[vertex, weight], ...]}.
import json
import sys

import bpy

for path in sys.argv[sys.argv.index("--") + 1:]:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    report = {"file": path, "imported": False, "bones": [], "meshes": []}
    try:
        report["imported"] = "FINISHED" in bpy.ops.import_scene.fbx(filepath=path)
    except Exception as error:  # a refused file is reported, the next one still runs
        report["error"] = str(error)
    for obj in bpy.data.objects:
        if obj.type == "ARMATURE":
            report["bones"] += [bone.name for bone in obj.data.bones]
        elif obj.type == "MESH":
            groups = {group.index: group.name for group in obj.vertex_groups}
            weights = {name: [] for name in groups.values()}
            for vertex in obj.data.vertices:
                for element in vertex.groups:
                    weights[groups[element.group]].append([vertex.index, element.weight])
            report["meshes"].append({
                "name": obj.name,
                "vertices": len(obj.data.vertices),
                "faces": len(obj.data.polygons),
                "uvLayers": [layer.name for layer in obj.data.uv_layers],
                "modifiers": [modifier.type for modifier in obj.modifiers],
                "groups": weights,
            })
    print("RIG " + json.dumps(report), flush=True)
