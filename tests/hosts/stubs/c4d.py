"""Stand-in for Cinema 4D's c4d module: a document, objects, materials, shaders and tags that record
what the Brelvik script asks of them. Tests call reset() and set `config` before running the script."""
import os
import types

calls = []
config = {}
document = None

# Symbols are their own names, so that recorded parameters read as in Cinema 4D's documentation.
for _symbol in (
    "Onull Opolygon Mmaterial Xbitmap Ttexture BITMAPSHADER_FILENAME MATERIAL_COLOR_SHADER "
    "MATERIAL_COLOR_COLOR MATERIAL_USE_ALPHA MATERIAL_ALPHA_SHADER MATERIAL_USE_LUMINANCE "
    "MATERIAL_LUMINANCE_COLOR MATERIAL_LUMINANCE_BRIGHTNESS TEXTURETAG_MATERIAL TEXTURETAG_PROJECTION "
    "TEXTURETAG_PROJECTION_UVW REFLECTION_FRESNEL_CONDUCTOR FILESELECTTYPE_ANYTHING FILESELECT_LOAD "
    "UNDOTYPE_NEWOBJ"
).split():
    globals()[_symbol] = _symbol
SCENEFILTER_OBJECTS, SCENEFILTER_MATERIALS = 1, 2
# Reflectance parameters are offsets from a layer's data id, as in Cinema 4D.
REFLECTION_LAYER_DATA_ID = 1000
REFLECTION_LAYER_MAIN_VALUE_ROUGHNESS = 1
REFLECTION_LAYER_MAIN_VALUE_REFLECTION = 2
REFLECTION_LAYER_FRESNEL_MODE = 3


class Vector(tuple):
    def __new__(cls, x=0.0, y=0.0, z=0.0):
        return tuple.__new__(cls, (x, y, z))


class BaseList2D(object):
    def __init__(self, kind):
        self.kind, self.name, self.values, self.removed = kind, "", {}, False

    def SetName(self, name):
        self.name = name

    def GetName(self):
        return self.name

    def __getitem__(self, key):
        return self.values.get(key)

    def __setitem__(self, key, value):
        self.values[key] = value


class BaseShader(BaseList2D):
    pass


class BaseTag(BaseList2D):
    pass


class ReflectionLayer(object):
    def GetDataID(self):
        return REFLECTION_LAYER_DATA_ID


class BaseMaterial(BaseList2D):
    def __init__(self, kind):
        BaseList2D.__init__(self, kind)
        self.shaders = []

    def InsertShader(self, shader):
        self.shaders.append(shader)

    def GetReflectionLayerIndex(self, index):
        return ReflectionLayer() if index == 0 else None

    def Remove(self):
        self.removed = True
        document.materials.remove(self)


class BaseObject(BaseList2D):
    def __init__(self, kind):
        BaseList2D.__init__(self, kind)
        self.parent, self.kids, self.tags = None, [], []

    def InsertUnderLast(self, parent):
        self.parent = parent
        parent.kids.append(self)

    def Remove(self):
        self.removed = True
        if self.parent is not None:
            self.parent.kids.remove(self)
            self.parent = None
        elif self in document.objects:
            document.objects.remove(self)

    def MakeTag(self, kind, pred=None):
        tag = BaseTag(kind)
        self.tags.insert(self.tags.index(pred) + 1 if pred is not None else 0, tag)
        return tag

    def GetChildren(self):
        return list(self.kids)


class Document(object):
    def __init__(self):
        self.objects, self.materials, self.undo = [], [], []

    def GetObjects(self):
        return list(self.objects)

    def GetMaterials(self):
        return list(self.materials)

    def InsertObject(self, obj):
        self.objects.append(obj)

    def InsertMaterial(self, material):
        self.materials.append(material)

    def StartUndo(self):
        self.undo.append("start")

    def AddUndo(self, kind, item):
        self.undo.append((kind, item))

    def EndUndo(self):
        self.undo.append("end")


def _merge_document(doc, path, flags, thread):
    """Like Cinema 4D's OBJ import: one polygon object per group ("o"/"g" lines), False when unreadable."""
    calls.append(("MergeDocument", path, flags))
    if not os.path.isfile(path):
        return False
    with open(path, encoding="utf-8") as handle:
        groups = [line.split()[1] for line in handle if line.startswith(("o ", "g ")) and len(line.split()) > 1]
    for group in groups or [os.path.splitext(os.path.basename(path))[0]]:
        obj = BaseObject(Opolygon)
        obj.SetName(group)
        doc.InsertObject(obj)
    return True


def _load_dialog(**options):
    calls.append(("LoadDialog", options))
    return config["load_dialog"]


def _message_dialog(text):
    calls.append(("MessageDialog", text))
    return True


documents = types.SimpleNamespace(GetActiveDocument=lambda: document, MergeDocument=_merge_document)
storage = types.SimpleNamespace(LoadDialog=_load_dialog)
gui = types.SimpleNamespace(MessageDialog=_message_dialog)


def EventAdd():
    calls.append(("EventAdd",))


def reset(**settings):
    global document
    del calls[:]
    config.clear()
    config.update({"load_dialog": None})
    config.update(settings)
    document = Document()


reset()
