# Writes the rigged templates the template tests start from, as a content tool would make them:
#   blender -b --factory-startup --python riggedTemplates.py -- <centimetres.fbx> <default-units.fbx>
# A cylinder of four rings of eight vertices (side quads, octagon caps, UV set "BodyUV", material
# "BodyMaterial") deformed through an Armature modifier by three chained bones Root, Spine, Head,
# with explicit weights that sum to 1 per vertex. The first file declares centimetres (unit scale
# 0.01, mesh 150 units tall), the second keeps Blender's metres (1.5 units tall).
import math
import sys

import bpy

RING_VERTICES = 8
# Per ring from the bottom: (bone, weight) pairs.
RING_WEIGHTS = [
    [("Root", 1.0)],
    [("Root", 0.5), ("Spine", 0.5)],
    [("Spine", 0.25), ("Head", 0.75)],
    [("Head", 1.0)],
]


def build_rig(size):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene

    armature_data = bpy.data.armatures.new("Armature")
    armature = bpy.data.objects.new("Armature", armature_data)
    scene.collection.objects.link(armature)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.object.mode_set(mode="EDIT")
    parent = None
    for i, name in enumerate(["Root", "Spine", "Head"]):
        bone = armature_data.edit_bones.new(name)
        bone.head = (0.0, 0.0, size * i)
        bone.tail = (0.0, 0.0, size * (i + 1))
        if parent is not None:
            bone.parent = parent
            bone.use_connect = True
        parent = bone
    bpy.ops.object.mode_set(mode="OBJECT")

    radius = 0.4 * size
    vertices, faces = [], []
    for ring in range(4):
        for k in range(RING_VERTICES):
            angle = 2.0 * math.pi * k / RING_VERTICES
            vertices.append((radius * math.cos(angle), radius * math.sin(angle), size * ring))
    for ring in range(3):
        for k in range(RING_VERTICES):
            a = ring * RING_VERTICES + k
            b = ring * RING_VERTICES + (k + 1) % RING_VERTICES
            faces.append((a, b, b + RING_VERTICES, a + RING_VERTICES))
    faces.append(tuple(reversed(range(RING_VERTICES))))
    faces.append(tuple(range(3 * RING_VERTICES, 4 * RING_VERTICES)))
    mesh = bpy.data.meshes.new("BodyMesh")
    mesh.from_pydata(vertices, [], faces)
    mesh.update()
    uv_layer = mesh.uv_layers.new(name="BodyUV")
    for loop in mesh.loops:
        v = vertices[loop.vertex_index]
        uv_layer.data[loop.index].uv = (0.5 + 0.5 * v[0] / radius, v[2] / (3.0 * size))
    material = bpy.data.materials.new("BodyMaterial")
    mesh.materials.append(material)

    body = bpy.data.objects.new("Body", mesh)
    scene.collection.objects.link(body)
    groups = {name: body.vertex_groups.new(name=name) for name in ["Root", "Spine", "Head"]}
    for ring, weights in enumerate(RING_WEIGHTS):
        indices = list(range(ring * RING_VERTICES, (ring + 1) * RING_VERTICES))
        for name, weight in weights:
            groups[name].add(indices, weight, "REPLACE")
    modifier = body.modifiers.new("Armature", "ARMATURE")
    modifier.object = armature
    modifier.use_vertex_groups = True


def export(path):
    bpy.ops.export_scene.fbx(filepath=path, object_types={"ARMATURE", "MESH"}, add_leaf_bones=False,
                             bake_anim=False, apply_unit_scale=True, use_armature_deform_only=False)


argv = sys.argv[sys.argv.index("--") + 1:]
build_rig(50.0)
bpy.context.scene.unit_settings.scale_length = 0.01
export(argv[0])
build_rig(0.5)
export(argv[1])
