# Imports every .gltf file named after "--" with Blender's glTF importer and prints one JSON line
# (prefixed "GLTF-REPORT ") holding, per file, the meshes, shape keys, armatures, images and actions
# Blender built.
import json
import sys

import bpy
import numpy

# Blender 3.4's importer still names numpy.bool, which numpy 1.24 (Debian 12's) removed.
if not hasattr(numpy, "bool") or numpy.bool is not bool:
    try:
        numpy.bool
    except AttributeError:
        numpy.bool = bool


def mesh_report(obj):
    mesh = obj.data
    uv_layer = mesh.uv_layers.active
    report = {
        "name": obj.name,
        "vertices": len(mesh.vertices),
        "polygons": len(mesh.polygons),
        "loops": len(mesh.loops),
        "corners": [],
        "shapeKeys": [],
        "vertexGroups": [g.name for g in obj.vertex_groups],
        "weights": [],
    }
    if len(mesh.loops) <= 256:
        for poly in mesh.polygons:
            for li in poly.loop_indices:
                v = mesh.vertices[mesh.loops[li].vertex_index].co
                uv = uv_layer.data[li].uv if uv_layer else (0.0, 0.0)
                report["corners"].append([v.x, v.y, v.z, uv[0], uv[1]])
        for v in mesh.vertices:
            report["weights"].append({obj.vertex_groups[g.group].name: g.weight for g in v.groups})
    if mesh.shape_keys:
        for key in mesh.shape_keys.key_blocks[1:]:
            report["shapeKeys"].append([list(p.co) for p in key.data] if len(key.data) <= 256 else len(key.data))
    return report


def action_report(action):
    curves = []
    for curve in action.fcurves:
        curves.append({
            "path": curve.data_path,
            "index": curve.array_index,
            "keys": [[k.co[0], k.co[1]] for k in curve.keyframe_points],
        })
    return {"name": action.name, "curves": curves}


files = sys.argv[sys.argv.index("--") + 1:]
result = {}
for path in files:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    entry = {}
    try:
        bpy.ops.import_scene.gltf(filepath=path)
        entry["meshes"] = [mesh_report(o) for o in bpy.data.objects if o.type == "MESH"]
        entry["bones"] = sum(len(o.data.bones) for o in bpy.data.objects if o.type == "ARMATURE")
        entry["images"] = [list(i.size) for i in bpy.data.images]
        entry["fps"] = bpy.context.scene.render.fps
        entry["actions"] = [action_report(a) for a in bpy.data.actions]
    except Exception as e:  # noqa: BLE001 - the report carries any importer failure
        entry["failure"] = str(e)
    result[path.split("/")[-1]] = entry
print("GLTF-REPORT " + json.dumps(result))
