"""Runs the Houdini and Cinema 4D import scripts against the stub hou and c4d modules of stubs/, and
checks that every host reads batches and stacks layers alike through the one shared reader.

usage: python3 host_scripts_test.py SOURCE_ROOT
"""
import importlib
import importlib.util
import json
import os
import shutil
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(HERE, "..", ".."))
HOUDINI_DIR = os.path.join(SOURCE_ROOT, "HOUDINI_ADDON")
SHARED_DIR = os.path.join(SOURCE_ROOT, "resources", "dcc")  # bk_manifest, the shared reader
SHARED_READER = os.path.join(SHARED_DIR, "bk_manifest.py")
HOUDINI_MODULES = ("bk_manifest", "Import_BK", "bk_node_colors", "bk_pbr_advanced", "BK_MtlxToRedshift", "Import_BK_Obj",
                   "Import_BK_Solaris")
sys.path[:0] = [os.path.join(HERE, "stubs"), HERE, SHARED_DIR]

import c4d  # noqa: E402  (the stub)
import hou  # noqa: E402  (the stub)
import scene_fixture  # noqa: E402


def load_file(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def load_blender_reader():
    """The Blender add-on module with just enough of bpy for its reader to load outside Blender."""
    fakes = {
        "bpy": types.ModuleType("bpy"),
        "bpy.props": types.ModuleType("bpy.props"),
        "bpy_extras": types.ModuleType("bpy_extras"),
        "bpy_extras.io_utils": types.ModuleType("bpy_extras.io_utils"),
    }
    fakes["bpy"].types = types.SimpleNamespace(Operator=type("Operator", (), {}))
    fakes["bpy.props"].StringProperty = lambda **options: None
    fakes["bpy_extras.io_utils"].ImportHelper = type("ImportHelper", (), {})
    saved = {name: sys.modules.get(name) for name in fakes}
    sys.modules.update(fakes)
    try:
        return load_file("blender_import_bk", os.path.join(SOURCE_ROOT, "BLENDER_ADDON", "import_BK.py"))
    finally:
        for name, module in saved.items():
            if module is None:
                del sys.modules[name]
            else:
                sys.modules[name] = module


def fresh_houdini_modules(folder=HOUDINI_DIR):
    for name in HOUDINI_MODULES:
        sys.modules.pop(name, None)
    if folder not in sys.path:
        sys.path.insert(0, folder)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work, True)

    def write(self, name, text):
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        return path


class Readers(TempDirTest):
    """Houdini and Blender import the shared reader, Cinema 4D carries it inlined; they must agree."""

    @classmethod
    def setUpClass(cls):
        fresh_houdini_modules()
        houdini = importlib.import_module("Import_BK")  # reloads the shared reader: Blender's comes after
        cls.readers = {
            "Blender": (load_blender_reader(), "products_from_file"),
            "Houdini": (houdini, "load_products"),
            "Cinema 4D": (load_file("c4d_import_bk", os.path.join(SOURCE_ROOT, "C4D_ADDON", "Import_BK_C4D.py")),
                          "load_products"),
        }

    def products(self, host, path):
        module, function = self.readers[host]
        products, problems = getattr(module, function)(path)
        fields = []
        for p in products:
            p = p if isinstance(p, dict) else vars(p)
            rel = lambda path: os.path.relpath(path, self.work) if path else None  # noqa: E731
            fields.append((p["name"], rel(p["recipe_path"]), rel(p["obj_path"]), rel(p["extras_path"])))
        return fields, problems

    def test_the_cinema_4d_script_inlines_the_shared_reader_unchanged(self):
        def reader_text(path):
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            begin, end = "# --- Brelvik manifest reader ---\n", "# --- End Brelvik manifest reader ---\n"
            self.assertEqual((text.count(begin), text.count(end)), (1, 1), path)
            return text[text.index(begin):text.index(end)]

        self.assertEqual(reader_text(os.path.join(SOURCE_ROOT, "C4D_ADDON", "Import_BK_C4D.py")),
                         reader_text(SHARED_READER))
        for host in ("Blender", "Houdini"):
            self.assertIs(self.readers[host][0].BrelvikError, sys.modules["bk_manifest"].BrelvikError, host)

    def test_layers_stack_by_the_order_bottom_to_top(self):
        for host, (module, _) in self.readers.items():
            for names, order, expected in scene_fixture.STACKING_CASES:
                with self.subTest(host=host, names=names, order=order):
                    stack = module.recipe_layers_bottom_to_top(scene_fixture.stacking_recipe(names, order))
                    self.assertEqual([entry.get("name") for entry in stack], expected)

    def test_batches_and_single_recipes_name_the_same_files(self):
        manifest = scene_fixture.make_batch(self.work, with_broken=True)
        batch = os.path.relpath(os.path.dirname(manifest), self.work)
        scene_fixture.write_plain(os.path.join(self.work, "Lone"), "Lone Jar")
        in_batch = lambda *parts: os.path.join(batch, *parts)  # noqa: E731
        cases = [
            (manifest, [
                ("Caf__Bottle", in_batch("Caf__Bottle", "Label_Recipe.json"), in_batch("Caf__Bottle", "source.obj"),
                 in_batch("Caf__Bottle", "extras.obj")),
                ("Ghost", in_batch("Ghost", "Label_Recipe.json"), in_batch("Ghost", "source.obj"), None),
                ("Plain_Jar", in_batch("Plain_Jar", "Label_Recipe.json"), in_batch("Plain_Jar", "source.obj"), None),
            ], []),
            (os.path.join(self.work, "Lone", "Label_Recipe.json"),
             [("Lone Jar", os.path.join("Lone", "Label_Recipe.json"), os.path.join("Lone", "source.obj"), None)], []),
            (self.write("odd.json", json.dumps({"brelvik_batch": True, "assets": [3, {"name": "x"}]})), [],
             ["entry 0 of the batch names no recipe", "entry 1 of the batch names no recipe"]),
            (self.write("none.json", '{"brelvik_batch": true, "assets": []}'), [], ["the batch lists no products"]),
        ]
        for host in self.readers:
            for path, products, problems in cases:
                with self.subTest(host=host, file=os.path.basename(path)):
                    self.assertEqual(self.products(host, path), (products, problems))

    def test_an_empty_extra_groups_list_means_the_whole_model_is_in_source_obj(self):
        cases = [({"extra_groups": []}, False), ({"extra_groups": ["Cap"]}, True), ({}, True),
                 ({"extra_groups": None}, True)]
        for host, (module, _) in self.readers.items():
            for recipe, expected in cases:
                with self.subTest(host=host, recipe=recipe):
                    self.assertEqual(module.lists_extra_groups(recipe), expected)

    def test_the_film_thickness_is_taken_as_written(self):
        thickness = {"Blender": self.readers["Blender"][0].thin_film_thickness,
                     "Houdini": importlib.import_module("bk_pbr_advanced").thin_film_thickness}
        cases = [({"thin_film_weight": 0.8, "thin_film": 0.8, "thin_film_thickness_nm": 0.0}, 0.0),
                 ({"thin_film_weight": 0.8, "thin_film_thickness_nm": 420.0}, 420.0),
                 ({"thin_film": 0.5}, 0.0), ({"thin_film_thickness_nm": -3}, 0.0)]
        for host, function in thickness.items():
            for entry, expected in cases:
                with self.subTest(host=host, entry=entry):
                    self.assertEqual(function(entry), expected)

    def test_files_that_are_no_batch_or_recipe_are_refused(self):
        bad = {
            "truncated.json": '{"brelvik_batch": true, "assets": [',
            "list.json": "[1, 2]",
            "other.json": '{"foo": 1}',
            "latin1.json": b'{"name": "Caf\xe9"}',
        }
        for host, (module, function) in self.readers.items():
            for name, content in list(bad.items()) + [("absent.json", None)]:
                path = os.path.join(self.work, name)
                if content is not None:
                    with open(path, "wb") as handle:
                        handle.write(content if isinstance(content, bytes) else content.encode("utf-8"))
                with self.subTest(host=host, file=name), self.assertRaises(module.BrelvikError):
                    getattr(module, function)(path)


class HoudiniTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.manifest = scene_fixture.make_batch(self.work, with_broken=True)
        self.batch = os.path.dirname(self.manifest)
        fresh_houdini_modules()

    def scene_file(self, product, *parts):
        return os.path.join(self.batch, product, *parts).replace("\\", "/")

    def created(self, parent):
        return [(c[2], c[3]) for c in hou.calls if c[0] == "createNode" and c[1] == parent]

    def last_message(self):
        return [c[1] for c in hou.calls if c[0] == "displayMessage"][-1]


class HoudiniSolaris(HoudiniTest):
    def setUp(self):
        super().setUp()
        os.remove(os.path.join(self.batch, "Ghost", "scene.usda"))  # Solaris reads the scene, not the OBJ

    def test_each_product_references_its_scene_and_binds_its_materialx_material(self):
        hou.reset(select_file=self.manifest)
        imported = importlib.import_module("Import_BK_Solaris").import_brelvik_solaris()
        self.assertEqual(imported, ["Caf__Bottle", "Plain_Jar"])
        stage = hou.node("/stage")
        kept = [(n.type().name(), n.name()) for n in stage.children()]
        self.assertEqual(kept, [
            ("reference::2.0", "BK_Caf__Bottle"), ("reference::2.0", "BK_Caf__Bottle_mtlx"),
            ("assignmaterial", "BK_Caf__Bottle_bind"),
            ("reference::2.0", "BK_Plain_Jar"), ("reference::2.0", "BK_Plain_Jar_mtlx"),
            ("assignmaterial", "BK_Plain_Jar_bind"), ("null", "BK_OUT"),
        ])
        values = {n.name(): n.values for n in stage.children()}
        self.assertEqual(values["BK_Caf__Bottle"], {"primpath1": "/BK_Caf__Bottle",
                                                   "filepath1": self.scene_file("Caf__Bottle", "scene.usda")})
        self.assertEqual(values["BK_Plain_Jar_mtlx"], {"primpath1": "/BK_Plain_Jar/MaterialX",
                                                       "filepath1": self.scene_file("Plain_Jar", "Label_Shader.mtlx")})
        self.assertEqual(values["BK_Plain_Jar_bind"], {
            "primpattern1": "/BK_Plain_Jar/Model",
            "matspecpath1": "/BK_Plain_Jar/MaterialX/Materials/Brelvik_Material"})
        # one chain: every node reads the one before it, the output shows the last
        chain = stage.children()
        for below, above in zip(chain, chain[1:]):
            self.assertIs(above.inputs.get(0), below, above.name())
        self.assertTrue(chain[-1].display)
        self.assertIn("2 of 3", self.last_message())
        self.assertIn("Ghost not imported", self.last_message())

    def test_a_product_missing_its_materialx_document_leaves_no_nodes(self):
        os.remove(os.path.join(self.batch, "Plain_Jar", "Label_Shader.mtlx"))
        hou.reset(select_file=self.manifest)
        importlib.import_module("Import_BK_Solaris").import_brelvik_solaris()
        names = [n.name() for n in hou.node("/stage").children()]
        self.assertEqual(names, ["BK_Caf__Bottle", "BK_Caf__Bottle_mtlx", "BK_Caf__Bottle_bind", "BK_OUT"])

    def test_a_cancelled_chooser_or_a_bad_file_creates_nothing(self):
        for chosen in ("", self.write("bad.json", "{")):
            hou.reset(select_file=chosen)
            self.assertIsNone(importlib.import_module("Import_BK_Solaris").import_brelvik_solaris())
            self.assertEqual(self.created("/stage"), [])
        self.assertIn("cannot read", self.last_message())


class HoudiniObj(HoudiniTest):
    def material(self, name):
        return {n.name(): n for n in hou.node("/mat/" + name).children()}

    def test_geometry_reads_the_scene_objs_and_points_at_its_material(self):
        hou.reset(select_file=self.manifest)
        self.assertEqual(importlib.import_module("Import_BK_Obj").import_brelvik_obj(), ["Caf__Bottle", "Plain_Jar"])
        geos = {n.name(): n for n in hou.node("/obj").children()}
        self.assertEqual(sorted(geos), ["BK_Caf__Bottle", "BK_Caf__Bottle_extras", "BK_Plain_Jar"])
        files = {name: (g.children()[0].type().name(), g.children()[0].values["file"]) for name, g in geos.items()}
        self.assertEqual(files, {
            "BK_Caf__Bottle": ("file", self.scene_file("Caf__Bottle", "source.obj")),
            "BK_Caf__Bottle_extras": ("file", self.scene_file("Caf__Bottle", "extras.obj")),
            "BK_Plain_Jar": ("file", self.scene_file("Plain_Jar", "source.obj")),
        })
        self.assertEqual(geos["BK_Caf__Bottle"].values["shop_materialpath"], "/mat/BK_Caf__Bottle")
        self.assertNotIn("shop_materialpath", geos["BK_Caf__Bottle_extras"].values)
        self.assertEqual([n.name() for n in hou.node("/mat").children()], ["BK_Caf__Bottle", "BK_Plain_Jar"])

    def test_the_materialx_builder_stacks_the_recipe_layers(self):
        hou.reset(select_file=self.manifest)
        importlib.import_module("Import_BK_Obj").import_brelvik_obj()
        nodes = self.material("BK_Caf__Bottle")
        kinds = sorted((n.name(), n.type().name()) for n in nodes.values())
        self.assertEqual(kinds, [
            ("Base_color", "mtlxstandard_surface"), ("Mask_Foil", "mtlximage"), ("Mask_Gold", "mtlximage"),
            ("Mix_Foil", "mtlxmix"), ("Mix_Gold", "mtlxmix"), ("Opacity_Foil", "mtlxmultiply"),
            ("Opacity_Gold", "mtlxmultiply"), ("Shader_Foil", "mtlxstandard_surface"),
            ("Shader_Gold", "mtlxstandard_surface"), ("Tex_BaseColor", "mtlximage"),
            ("surface_output", "subnetconnector"),
        ])
        wiring = {name: {k: v.name() for k, v in n.inputs.items()} for name, n in nodes.items() if n.inputs}
        self.assertEqual(wiring, {
            "Base_color": {"base_color": "Tex_BaseColor"},
            "Shader_Gold": {"base_color": "Tex_BaseColor"},
            "Opacity_Foil": {"in1": "Mask_Foil"},
            "Opacity_Gold": {"in1": "Mask_Gold"},
            "Mix_Foil": {"fg": "Shader_Foil", "bg": "Base_color", "mix": "Opacity_Foil"},
            "Mix_Gold": {"fg": "Shader_Gold", "bg": "Mix_Foil", "mix": "Opacity_Gold"},
            "surface_output": {0: "Mix_Gold"},
        })
        self.assertEqual(nodes["Mask_Gold"].values["file"], self.scene_file("Caf__Bottle", "textures", "mask_Gold.png"))
        self.assertEqual((nodes["Mask_Gold"].values["signature"], nodes["Mask_Gold"].values["filecolorspace"]),
                         ("float", "raw"))
        self.assertEqual(nodes["Opacity_Gold"].values["in2"], 0.5)
        foil = nodes["Shader_Foil"].values
        self.assertEqual((foil["metalness"], foil["specular_roughness"], foil["sheen"], foil["emission"]),
                         (1.0, 0.35, 0.25, 2.5))
        self.assertEqual(foil["base_color"], (0.57758, 0.456411, 0.021219))
        self.assertEqual((foil["thin_film_thickness"], foil["thin_film_IOR"]), (420.0, 1.5))
        jar = self.material("BK_Plain_Jar")
        self.assertEqual(sorted(jar), ["Base_color", "surface_output"])
        self.assertEqual(jar["Base_color"].values["base_color"], (0.5, 0.2, 0.1))
        self.assertEqual(jar["surface_output"].inputs[0].name(), "Base_color")

    def test_a_zero_film_thickness_switches_the_film_off(self):
        path = os.path.join(self.batch, "Caf__Bottle", "Label_Recipe.json")
        with open(path, encoding="utf-8") as handle:
            recipe = json.load(handle)
        foil = next(layer for layer in recipe["layers"] if layer["name"] == "Foil")
        foil.update({"thin_film_weight": 0.8, "thin_film": 0.8, "thin_film_thickness_nm": 0.0})
        with open(path, "w", encoding="utf-8") as handle:
            json.dump(recipe, handle)
        hou.reset(select_file=self.manifest)
        importlib.import_module("Import_BK_Obj").import_brelvik_obj()
        values = self.material("BK_Caf__Bottle")["Shader_Foil"].values
        self.assertEqual(values["thin_film_thickness"], 0.0)

    def test_an_empty_extra_groups_list_imports_the_model_once(self):
        # An extras.obj left in the folder of a product whose recipe lists no extra groups.
        shutil.copy(os.path.join(self.batch, "Caf__Bottle", "extras.obj"), os.path.join(self.batch, "Plain_Jar"))
        hou.reset(select_file=self.manifest)
        importlib.import_module("Import_BK_Obj").import_brelvik_obj()
        self.assertEqual(sorted(n.name() for n in hou.node("/obj").children()),
                         ["BK_Caf__Bottle", "BK_Caf__Bottle_extras", "BK_Plain_Jar"])

    def test_with_redshift_chosen_the_materialx_document_becomes_a_redshift_network(self):
        hou.reset(select_file=self.manifest, message_choice=1,
                  node_types={"reference::2.0", "assignmaterial", "redshift::StandardMaterial"})
        importlib.import_module("Import_BK_Obj").import_brelvik_obj()
        asked = [c for c in hou.calls if c[0] == "displayMessage"][0]
        self.assertEqual(asked[2]["buttons"][:2], ("Karma (MaterialX)", "Redshift"))
        network = hou.node("/mat/BK_Caf__Bottle")
        self.assertEqual(network.type().name(), "redshift_vopnet")
        nodes = {n.name(): n for n in network.children()}
        self.assertNotIn("StandardMaterial1", nodes)
        kinds = {name: n.type().name() for name, n in nodes.items()}
        self.assertEqual(kinds, {
            "redshift_material1": "redshift_material", "Tex_BaseColor": "redshift::TextureSampler",
            "Base_color": "redshift::StandardMaterial", "Mask_Foil": "redshift::TextureSampler",
            "Shader_Foil": "redshift::StandardMaterial", "Mix_Foil": "redshift::MaterialBlender",
            "Mask_Gold": "redshift::TextureSampler", "Shader_Gold": "redshift::StandardMaterial",
            "Mix_Gold": "redshift::MaterialBlender",
        })
        self.assertEqual({k: v.name() for k, v in nodes["Mix_Gold"].inputs.items()},
                         {"baseColor": "Mix_Foil", "layerColor1": "Shader_Gold", "blendColor1": "Mask_Gold"})
        self.assertEqual(nodes["redshift_material1"].inputs["Surface"].name(), "Mix_Gold")
        self.assertEqual(nodes["Mask_Foil"].values, {
            "tex0": self.scene_file("Caf__Bottle", "textures", "mask_Foil.png"), "tex0_colorSpace": "Raw"})
        foil = nodes["Shader_Foil"].values
        self.assertEqual((foil["base_color"], foil["metalness"], foil["refl_roughness"], foil["thinfilm_ior"]),
                         ((0.7843, 0.7059, 0.1569), 1.0, 0.35, 1.5))

    def test_a_product_whose_material_fails_is_taken_out_whole(self):
        with open(os.path.join(self.batch, "Plain_Jar", "Label_Recipe.json"), "w", encoding="utf-8") as handle:
            handle.write(json.dumps({"name": "Plain Jar", "base_material": {"metallic": "shiny"}}))
        hou.reset(select_file=self.manifest)
        importlib.import_module("Import_BK_Obj").import_brelvik_obj()
        self.assertEqual([n.name() for n in hou.node("/obj").children()], ["BK_Caf__Bottle", "BK_Caf__Bottle_extras"])
        self.assertEqual([n.name() for n in hou.node("/mat").children()], ["BK_Caf__Bottle"])
        self.assertIn("Plain_Jar not imported: recipe value metallic is not a number", self.last_message())


class HoudiniShelf(HoudiniTest):
    """The shelf tool that the installer writes runs the chosen import from the installed folder."""

    def test_each_choice_runs_its_import(self):
        profile = os.path.join(self.work, "houdini20.5")
        installed = os.path.join(profile, "scripts", "python", "quorvane")
        shutil.copytree(HOUDINI_DIR, installed)
        shutil.copy2(SHARED_READER, installed)  # as the installer does
        with open(os.path.join(SOURCE_ROOT, "resources", "dcc", "houdini_shelf_tool.py"), encoding="utf-8") as handle:
            shelf = compile(handle.read(), "brelvik_shelf_tool.py", "exec")
        self.addCleanup(setattr, sys, "path", list(sys.path))
        sys.path[:] = [p for p in sys.path if p not in (HOUDINI_DIR, SHARED_DIR)]
        for choice, context in (((0,), "/stage"), ((1,), "/obj")):
            with self.subTest(context=context):
                for name in HOUDINI_MODULES:
                    sys.modules.pop(name, None)
                hou.reset(select_file=self.manifest, select_from_list=choice, env={"HOUDINI_USER_DIR": profile})
                exec(shelf, {"__name__": "__main__"})
                for name in ("Import_BK", "bk_manifest"):
                    self.assertEqual(os.path.dirname(sys.modules[name].__file__), installed, name)
                self.assertTrue(self.created(context))


class Cinema4D(TempDirTest):
    def setUp(self):
        super().setUp()
        self.manifest = scene_fixture.make_batch(self.work, with_broken=True)
        self.batch = os.path.dirname(self.manifest)
        self.script = load_file("c4d_import_bk", os.path.join(SOURCE_ROOT, "C4D_ADDON", "Import_BK_C4D.py"))

    def run_script(self, chosen):
        c4d.reset(load_dialog=chosen)
        self.script.main()
        return c4d.document

    def test_each_product_is_merged_under_a_null_with_its_layered_materials(self):
        doc = self.run_script(self.manifest)
        merged = [os.path.relpath(c[1], self.batch) for c in c4d.calls if c[0] == "MergeDocument"]
        self.assertEqual(merged, [os.path.join("Caf__Bottle", "source.obj"), os.path.join("Caf__Bottle", "extras.obj"),
                                  os.path.join("Plain_Jar", "source.obj")])
        groups = {g.GetName(): [k.GetName() for k in g.GetChildren()] for g in doc.GetObjects()}
        self.assertEqual(groups, {"Café Bottle": ["Brelvik_Mesh", "Cap"], "Plain Jar": ["Brelvik_Mesh"]})
        self.assertEqual([m.GetName() for m in doc.GetMaterials()],
                         ["Café Bottle Base", "Café Bottle Foil", "Café Bottle Gold", "Plain Jar Base"])
        body, cap = doc.GetObjects()[0].GetChildren()
        self.assertEqual([t[c4d.TEXTURETAG_MATERIAL].GetName() for t in body.tags],
                         ["Café Bottle Base", "Café Bottle Foil", "Café Bottle Gold"])
        self.assertEqual({t[c4d.TEXTURETAG_PROJECTION] for t in body.tags}, {c4d.TEXTURETAG_PROJECTION_UVW})
        self.assertEqual(cap.tags, [])

        def bitmap(material, channel):
            shader = material[channel]
            return os.path.relpath(shader[c4d.BITMAPSHADER_FILENAME], self.batch) if shader else None

        textures = os.path.join("Caf__Bottle", "textures")
        # material: (colour bitmap, alpha bitmap)
        expected = {
            "Café Bottle Base": (os.path.join(textures, "base.png"), None),
            "Café Bottle Foil": (None, os.path.join(textures, "mask_Foil.png")),
            "Café Bottle Gold": (os.path.join(textures, "base.png"), os.path.join(textures, "mask_Gold.png")),
            "Plain Jar Base": (None, None),
        }
        got = {m.GetName(): (bitmap(m, c4d.MATERIAL_COLOR_SHADER), bitmap(m, c4d.MATERIAL_ALPHA_SHADER))
               for m in doc.GetMaterials()}
        self.assertEqual(got, expected)
        foil = doc.GetMaterials()[1]
        reflection = c4d.REFLECTION_LAYER_DATA_ID
        self.assertEqual(foil[reflection + c4d.REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS], 0.35)
        self.assertEqual(foil[reflection + c4d.REFLECTION_LAYER_FRESNEL_MODE], c4d.REFLECTION_FRESNEL_CONDUCTOR)
        self.assertEqual(foil[c4d.MATERIAL_LUMINANCE_BRIGHTNESS], 2.5)
        # 0.57758 linear is 200 of 255 as a display value
        self.assertEqual([round(c * 255) for c in foil[c4d.MATERIAL_COLOR_COLOR]], [200, 180, 40])
        jar = doc.GetMaterials()[3]
        self.assertEqual([round(c, 4) for c in jar[c4d.MATERIAL_COLOR_COLOR]], [0.7354, 0.4845, 0.3492])
        undone = [u[1].GetName() for u in doc.undo if isinstance(u, tuple)]
        self.assertEqual(undone[:2], ["Café Bottle", "Café Bottle Base"])

    def test_an_empty_extra_groups_list_merges_the_model_once(self):
        shutil.copy(os.path.join(self.batch, "Caf__Bottle", "extras.obj"), os.path.join(self.batch, "Plain_Jar"))
        self.run_script(self.manifest)
        merged = [os.path.relpath(c[1], self.batch) for c in c4d.calls if c[0] == "MergeDocument"]
        self.assertEqual(merged, [os.path.join("Caf__Bottle", "source.obj"), os.path.join("Caf__Bottle", "extras.obj"),
                                  os.path.join("Plain_Jar", "source.obj")])

    def test_a_broken_product_leaves_nothing_behind(self):
        with open(os.path.join(self.batch, "Plain_Jar", "Label_Recipe.json"), "w", encoding="utf-8") as handle:
            handle.write(json.dumps({"name": "Plain Jar", "base_material": {"metallic": "shiny"}}))
        doc = self.run_script(self.manifest)
        self.assertEqual([g.GetName() for g in doc.GetObjects()], ["Café Bottle"])
        self.assertEqual(len(doc.GetMaterials()), 3)
        message = [c[1] for c in c4d.calls if c[0] == "MessageDialog"][-1]
        self.assertIn("1 of 3 product(s)", message)
        self.assertIn("Ghost not imported", message)
        self.assertIn("Plain_Jar not imported: recipe value metallic is not a number", message)

    def test_a_cancelled_dialog_or_a_bad_file_adds_nothing(self):
        for chosen in (None, self.write("bad.json", "[]")):
            doc = self.run_script(chosen)
            self.assertEqual((doc.GetObjects(), doc.GetMaterials()), ([], []))
        self.assertEqual([c[1] for c in c4d.calls if c[0] == "MessageDialog"],
                         ["Brelvik: bad.json is not a Brelvik batch or recipe"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
