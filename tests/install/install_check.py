"""Installs the build into a temporary prefix and runs the installed host installer from there.

usage: install_check.py CMAKE BUILD_DIR APP_DIR BIN_DIR   (APP_DIR and BIN_DIR relative to the prefix)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, APP_DIR, BIN_DIR = sys.argv[1:5]
del sys.argv[1:5]
EXE = "quorvane.exe" if os.name == "nt" else "quorvane"


class InstalledProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="quorvane-install-")
        cls.prefix = os.path.join(cls.work, "prefix")
        run = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        assert run.returncode == 0, run.stdout
        cls.app = os.path.join(cls.prefix, APP_DIR)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def hosts(self, name):
        """A home, configuration and APPDATA of its own, where each host has been started once."""
        root = os.path.join(self.work, name)
        env = dict(os.environ)
        for var in ("HOUDINI_USER_PREF_DIR", "HOUDINI_USER_DIR", "BLENDER_USER_SCRIPTS", "LOCALAPPDATA",
                    "BRELVIK_PACKAGED_RUN"):
            env.pop(var, None)
        env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   APPDATA=os.path.join(root, "appdata"))
        folders = {
            "houdini": os.path.join(env["HOME"], "houdini20.5"),
            "blender": os.path.join(env["XDG_CONFIG_HOME"], "blender", "3.4"),
            "c4d": os.path.join(env["APPDATA"], "Maxon", "Maxon Cinema 4D 2024_ABCD"),
        }
        for folder in folders.values():
            os.makedirs(folder)
        return env, folders

    def install(self, env):
        # Run from a folder outside the source tree and the build, through the link on the search path.
        program = os.path.join(self.prefix, BIN_DIR, EXE)
        if not os.path.exists(program):
            program = os.path.join(self.app, EXE)
        return subprocess.run([program, "--install-dcc-plugins", "--all"], cwd=self.work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)

    def test_a_install_lays_out_the_programs_and_their_data(self):
        for rel in (EXE, "quorvane-engine" + (".exe" if os.name == "nt" else ""),
                    "src/resources/dcc/houdini_shelf_tool.py", "src/resources/dcc/houdini_pythonrc_block.py",
                    "src/resources/dcc/houdini_shelf_launcher.py", "src/resources/dcc/blender_bootstrap.py",
                    "HOUDINI_ADDON/Import_BK.py", "HOUDINI_ADDON/Import_BK_Solaris.py",
                    "BLENDER_ADDON/import_BK.py", "BLENDER_ADDON/brelvik_importer/__init__.py",
                    "C4D_ADDON/Import_BK_C4D.py"):
            self.assertTrue(os.path.isfile(os.path.join(self.app, rel)), rel)

    def test_b_the_installed_program_installs_all_three_hosts(self):
        env, folders = self.hosts("all")
        run = self.install(env)
        self.assertEqual(run.returncode, 0, run.stdout)
        lines = run.stdout.splitlines()
        self.assertIn("Houdini: Installed 6 scripts under scripts/python/quorvane in 1 Houdini profile(s); "
                      "pythonrc updated for shell imports.", lines)
        self.assertIn("Blender: Add-on 'brelvik_importer' installed \u2014 enable in Edit > Preferences > Add-ons.",
                      lines)
        self.assertIn("Cinema 4D: Script installed \u2014 run via Extensions > Script Manager or User Scripts.", lines)
        houdini = folders["houdini"]
        with open(os.path.join(houdini, "scripts", "python", "quorvane", "Import_BK.py"), encoding="utf-8") as f, \
                open(os.path.join(self.app, "HOUDINI_ADDON", "Import_BK.py"), encoding="utf-8") as g:
            self.assertEqual(f.read(), g.read())
        with open(os.path.join(houdini, "scripts", "pythonrc.py"), encoding="utf-8") as f:
            self.assertIn("Quorvane: scripts/python/quorvane sys.path v2", f.read())
        self.assertTrue(os.path.isfile(os.path.join(houdini, "scripts", "brelvik_shelf_tool.py")))
        self.assertTrue(os.path.isfile(os.path.join(folders["blender"], "scripts", "addons", "brelvik_importer",
                                                    "import_bk.py")))
        self.assertTrue(os.path.isfile(os.path.join(folders["c4d"], "library", "scripts", "Import_BK_C4D.py")))

    def test_c_without_resources_dcc_houdini_is_not_ok_and_names_what_is_missing(self):
        dcc = os.path.join(self.app, "src", "resources", "dcc")
        shutil.rmtree(dcc)
        env, folders = self.hosts("no_dcc")
        run = self.install(env)
        self.assertEqual(run.returncode, 0, run.stdout)  # Blender and Cinema 4D still install
        houdini = [line for line in run.stdout.splitlines() if line.startswith("Houdini: ")]
        self.assertEqual(houdini, ["Houdini: Missing from the installation: houdini_pythonrc_block.py, "
                                   "houdini_shelf_tool.py in " + os.path.realpath(dcc) + "."], run.stdout)
        self.assertFalse(os.path.exists(os.path.join(folders["houdini"], "scripts")))
        log = os.path.join(env["APPDATA"], "Brelvik", "logs", "dcc_plugin_install.log")
        with open(log, encoding="utf-8") as f:
            self.assertIn("[FAIL] Houdini: Missing from the installation", f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
