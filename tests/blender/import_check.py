# Run inside Blender after the add-on was installed:
#   blender -b --factory-startup --python import_check.py -- HOSTS_TEST_DIR BOOTSTRAP_TEMPLATE
# Imports batch folders assembled by scene_fixture through the installed add-on's operator.
import contextlib
import io
import json
import os
import shutil
import sys
import tempfile
import unittest

import addon_utils
import bpy

HOSTS_DIR, BOOTSTRAP_TEMPLATE = sys.argv[sys.argv.index("--") + 1 :][:2]
sys.path.insert(0, HOSTS_DIR)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scene_fixture  # noqa: E402
from blender_helpers import ADDON, addon_module, enable_addon, find_input, linked_from, operator_registered  # noqa: E402,F401


class ImportTestCase(unittest.TestCase):
    def setUp(self):
        bpy.ops.wm.read_homefile(use_empty=True)
        if not operator_registered():
            enable_addon()
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def import_file(self, path):
        return bpy.ops.import_scene.brelvik(filepath=path)

    def data_counts(self):
        return tuple(len(getattr(bpy.data, k)) for k in ("objects", "collections", "meshes", "materials", "images"))


class BatchImport(ImportTestCase):
    def test_every_product_gets_its_geometry_uvs_and_material(self):
        self.assertEqual(self.import_file(scene_fixture.make_batch(self.work)), {"FINISHED"})
        collections = {c.name: c for c in bpy.context.scene.collection.children}
        self.assertEqual(sorted(collections), ["Café Bottle", "Plain Jar"])
        # (collection, vertex count, UV layers, material) of every object, sorted
        cases = {
            "Café Bottle": [
                (scene_fixture.BODY_VERTICES, ["UVMap"], "Brelvik_Café Bottle"),
                (scene_fixture.CAP_VERTICES, [], None),
            ],
            "Plain Jar": [(scene_fixture.BODY_VERTICES, ["UVMap"], "Brelvik_Plain Jar")],
        }
        for name, expected in cases.items():
            got = []
            for obj in collections[name].objects:
                mats = [m.name for m in obj.data.materials if m and m.name.startswith("Brelvik_")]
                uv_layers = [u.name for u in obj.data.uv_layers]
                got.append((len(obj.data.vertices), uv_layers, mats[0] if mats else None))
            self.assertEqual(sorted(got, key=str), sorted(expected, key=str), name)

    def test_layers_stack_bottom_to_top_through_their_masks_and_opacity(self):
        self.import_file(scene_fixture.make_batch(self.work))
        tree = bpy.data.materials["Brelvik_Café Bottle"].node_tree
        nodes = tree.nodes
        output = next(n for n in nodes if n.bl_idname == "ShaderNodeOutputMaterial")
        self.assertEqual(linked_from(output.inputs["Surface"]), "Mix_Gold")
        # mix node: (below, layer shader, factor), factor node: (mask, opacity)
        for layer, below, opacity in (("Foil", "Base_color", 1.0), ("Gold", "Mix_Foil", 0.5)):
            mix = nodes["Mix_" + layer]
            self.assertEqual(
                [linked_from(mix.inputs[i]) for i in range(3)], ["Opacity_" + layer, below, "Shader_" + layer]
            )
            factor = nodes["Opacity_" + layer]
            self.assertEqual((factor.operation, linked_from(factor.inputs[0])), ("MULTIPLY", "Mask_" + layer))
            self.assertAlmostEqual(factor.inputs[1].default_value, opacity)
        images = {
            n.name: (os.path.relpath(bpy.path.abspath(n.image.filepath), self.work),
                     n.image.colorspace_settings.name)
            for n in nodes
            if n.bl_idname == "ShaderNodeTexImage"
        }
        scene = os.path.join("Universal_20260102_030405", "Caf__Bottle", "textures")
        self.assertEqual(
            images,
            {
                "Tex_BaseColor": (os.path.join(scene, "base.png"), "sRGB"),
                "Mask_Foil": (os.path.join(scene, "mask_Foil.png"), "Non-Color"),
                "Mask_Gold": (os.path.join(scene, "mask_Gold.png"), "Non-Color"),
            },
        )

    def test_principled_inputs_take_the_recipe_values(self):
        self.import_file(scene_fixture.make_batch(self.work))
        nodes = bpy.data.materials["Brelvik_Café Bottle"].node_tree.nodes
        # (node, input names across Blender versions, value or the node linked into it)
        cases = [
            ("Shader_Foil", ("Base Color",), (0.57758, 0.456411, 0.021219, 1.0)),
            ("Shader_Foil", ("Metallic",), 1.0),
            ("Shader_Foil", ("Roughness",), 0.35),
            ("Shader_Foil", ("Coat Weight", "Clearcoat"), 0.0),
            ("Shader_Foil", ("Sheen Weight", "Sheen"), 0.25),
            ("Shader_Foil", ("Emission Strength",), 2.5),
            ("Shader_Foil", ("Emission Color", "Emission"), (1.0, 0.003035, 0.191202, 1.0)),
            ("Shader_Gold", ("Base Color",), "Tex_BaseColor"),
            ("Shader_Gold", ("Coat Weight", "Clearcoat"), 1.0),
            ("Base_color", ("Base Color",), "Tex_BaseColor"),
            ("Base_color", ("Roughness",), 0.9),
        ]
        for node, names, expected in cases:
            socket = find_input(nodes[node], names)
            with self.subTest(node=node, input=names[0]):
                if isinstance(expected, str):
                    self.assertEqual(linked_from(socket), expected)
                    continue
                self.assertFalse(socket.is_linked)
                got = tuple(socket.default_value) if isinstance(expected, tuple) else (socket.default_value,)
                want = expected if isinstance(expected, tuple) else (expected,)
                self.assertEqual(len(got), len(want))
                for g, e in zip(got, want):
                    self.assertAlmostEqual(g, e, places=5)

    def test_a_base_without_label_artwork_takes_its_colour(self):
        self.import_file(scene_fixture.make_batch(self.work))
        tree = bpy.data.materials["Brelvik_Plain Jar"].node_tree
        base = tree.nodes["Base_color"]
        self.assertFalse(base.inputs["Base Color"].is_linked)
        self.assertEqual([round(c, 5) for c in base.inputs["Base Color"].default_value], [0.5, 0.2, 0.1, 1.0])
        self.assertAlmostEqual(base.inputs["Metallic"].default_value, 0.25)
        self.assertEqual([n.name for n in tree.nodes if n.bl_idname == "ShaderNodeTexImage"], [])
        output = next(n for n in tree.nodes if n.bl_idname == "ShaderNodeOutputMaterial")
        self.assertEqual(linked_from(output.inputs["Surface"]), "Base_color")

    def test_a_broken_product_leaves_nothing_behind_and_the_others_import(self):
        self.assertEqual(self.import_file(scene_fixture.make_batch(self.work, with_broken=True)), {"FINISHED"})
        self.assertEqual(sorted(c.name for c in bpy.data.collections), ["Café Bottle", "Plain Jar"])
        self.assertNotIn("Brelvik_Ghost", bpy.data.materials)
        self.assertEqual(len(bpy.data.objects), 3)

    def test_a_missing_mask_leaves_only_its_layer_out(self):
        manifest = scene_fixture.make_batch(self.work)
        os.remove(os.path.join(os.path.dirname(manifest), "Caf__Bottle", "textures", "mask_Foil.png"))
        self.import_file(manifest)
        nodes = bpy.data.materials["Brelvik_Café Bottle"].node_tree.nodes
        self.assertNotIn("Mix_Foil", nodes)
        self.assertEqual(linked_from(nodes["Mix_Gold"].inputs[1]), "Base_color")

    def test_a_single_recipe_imports_its_product(self):
        scene = os.path.join(self.work, "Bottle")
        scene_fixture.write_bottle(scene)
        self.assertEqual(self.import_file(os.path.join(scene, "Label_Recipe.json")), {"FINISHED"})
        self.assertEqual([c.name for c in bpy.data.collections], ["Café Bottle"])
        self.assertEqual(len(bpy.data.collections["Café Bottle"].objects), 2)

    def test_bad_files_are_refused_without_touching_the_scene(self):
        lone_ghost = scene_fixture.make_batch(os.path.join(self.work, "ghost"), with_broken=True)
        with open(lone_ghost, encoding="utf-8") as handle:
            manifest = json.load(handle)
        manifest["assets"] = [a for a in manifest["assets"] if a["name"] == "Ghost"]
        cases = {
            "truncated.json": '{"brelvik_batch": true, "assets": [',
            "list.json": "[1, 2]",
            "other.json": '{"foo": 1}',
            "empty_batch.json": '{"brelvik_batch": true, "assets": []}',
            os.path.join("ghost", "Universal_20260102_030405", "only_ghost.json"): json.dumps(manifest),
        }
        before = self.data_counts()
        for name, text in cases.items():
            path = os.path.join(self.work, name)
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            with self.subTest(name), self.assertRaises(RuntimeError):
                self.import_file(path)
            self.assertEqual(self.data_counts(), before, name)
        with self.assertRaises(RuntimeError):
            self.import_file(os.path.join(self.work, "absent.json"))


class Menu(ImportTestCase):
    def test_file_import_menu_offers_the_operator(self):
        self.assertIn(addon_module()._menu_entry, bpy.types.TOPBAR_MT_file_import.draw._draw_funcs)


class Bootstrap(ImportTestCase):
    """The start-up script that Quorvane writes beside a batch; timers never fire in the background,
    so the test calls the timer function itself."""

    def load_bootstrap(self, manifest):
        with open(BOOTSTRAP_TEMPLATE, encoding="utf-8") as handle:
            text = handle.read()
        placeholder = '"__BRELVIK_MANIFEST__"'
        self.assertEqual(text.count(placeholder), 1)
        text = text.replace(placeholder, json.dumps(manifest.replace(os.sep, "/"), ensure_ascii=False))
        script = os.path.join(os.path.dirname(manifest), "_bk_bootstrap.py")
        with open(script, "w", encoding="utf-8") as handle:
            handle.write(text)
        namespace = {"__name__": "__main__", "__file__": script}
        exec(compile(text, script, "exec"), namespace)
        timer = namespace["_bk_autoload"]
        self.assertTrue(bpy.app.timers.is_registered(timer))
        bpy.app.timers.unregister(timer)
        return timer

    def test_first_miss_enables_the_addon_for_this_session_and_imports(self):
        # A folder name with a quote and non-ASCII letters checks the path's quoting in the script.
        manifest = scene_fixture.make_batch(os.path.join(self.work, 'Ünïcode "quoted" batch'))
        timer = self.load_bootstrap(manifest)
        addon_utils.disable(ADDON, default_set=True)
        self.assertFalse(operator_registered())
        self.assertIsNone(timer())
        self.assertEqual(sorted(c.name for c in bpy.data.collections), ["Café Bottle", "Plain Jar"])
        # Enabled for the session only: the preferences are left as the user had them.
        self.assertNotIn(ADDON, bpy.context.preferences.addons)

    def test_keeps_waiting_with_one_hint_while_the_operator_stays_missing(self):
        manifest = scene_fixture.make_batch(os.path.join(self.work, "waiting"))
        timer = self.load_bootstrap(manifest)
        addon_utils.disable(ADDON)
        calls = []
        real_enable = addon_utils.enable
        addon_utils.enable = lambda *args, **kwargs: calls.append((args, kwargs))
        printed = io.StringIO()
        try:
            with contextlib.redirect_stdout(printed):
                self.assertEqual([timer() for _ in range(40)], [1.0] * 40)
        finally:
            addon_utils.enable = real_enable
        self.assertEqual(len(calls), 1)
        self.assertIs(calls[0][1].get("default_set"), False)
        self.assertEqual(printed.getvalue().count("Brelvik Autoload:"), 1)
        self.assertEqual(len(bpy.data.collections), 0)
        enable_addon()
        self.assertIsNone(timer())
        self.assertEqual(sorted(c.name for c in bpy.data.collections), ["Café Bottle", "Plain Jar"])

    def test_a_failed_import_is_printed_and_ends_the_timer(self):
        manifest = os.path.join(self.work, "Brelvik_Batch.json")
        with open(manifest, "w", encoding="utf-8") as handle:
            handle.write("{")
        timer = self.load_bootstrap(manifest)
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            self.assertIsNone(timer())
        self.assertIn("Brelvik Autoload Error:", printed.getvalue())


if __name__ == "__main__":
    result = unittest.main(argv=["import_check"], exit=False, verbosity=2).result
    if not result.wasSuccessful():
        raise SystemExit(1)
    print("BRELVIK IMPORT OK")
