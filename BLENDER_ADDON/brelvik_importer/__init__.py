bl_info = {
    "name": "Brelvik Importer",
    "author": "Quorvane",
    "version": (2, 7, 1),
    "blender": (2, 80, 0),
    "location": "File > Import > Brelvik (.json)",
    "description": "Imports the scene folders exported by Quorvane",
    "category": "Import-Export",
}

from .import_bk import register, unregister  # noqa: E402
