"""Stand-in for Houdini's hou module: nodes, parameters and dialogs that record what the Brelvik
scripts ask of them. Tests call reset() and set `config` before running a script."""

calls = []
config = {}
_roots = {}


class OperationFailed(Exception):
    pass


def reset(**settings):
    del calls[:]
    config.clear()
    config.update({"select_file": "", "select_from_list": (), "message_choice": 0,
                   "node_types": {"reference::2.0", "assignmaterial"}, "env": {}})
    config.update(settings)
    _roots.clear()
    for path in ("/obj", "/stage", "/mat"):
        _roots[path] = Node(None, path.strip("/") or "root", path.strip("/"))


class NodeType(object):
    def __init__(self, name):
        self._name = name

    def name(self):
        return self._name


class Parm(object):
    def __init__(self, node, name):
        self.node, self.name = node, name

    def set(self, value):
        self.node.values[self.name] = value
        calls.append(("set", self.node.path() + "/" + self.name, value))

    def eval(self):
        return self.node.values.get(self.name)


class Node(object):
    def __init__(self, parent, type_name, name):
        self.parent, self._type, self._name = parent, type_name, name
        self.values, self.inputs, self.kids, self.colour = {}, {}, [], None
        self.display = self.render = False

    def path(self):
        return (self.parent.path() if self.parent else "") + "/" + self._name

    def name(self):
        return self._name

    def type(self):
        return NodeType(self._type)

    def children(self):
        return tuple(self.kids)

    def node(self, relative):
        return next((k for k in self.kids if k._name == relative), None)

    def createNode(self, type_name, name=None):
        calls.append(("createNode", self.path(), type_name, name))
        child = Node(self, type_name, name or type_name + "1")
        self.kids.append(child)
        if type_name == "redshift_vopnet":  # Houdini's own defaults inside a new Redshift network
            child.kids += [Node(child, "redshift_material", "redshift_material1"),
                           Node(child, "redshift::StandardMaterial", "StandardMaterial1")]
        return child

    def destroy(self):
        calls.append(("destroy", self.path()))
        self.parent.kids.remove(self)

    def parm(self, name):
        return Parm(self, name)

    def parmTuple(self, name):
        return Parm(self, name)

    def setInput(self, index, node, output=0):
        self.inputs[index] = node

    def setNamedInput(self, name, node, output):
        self.inputs[name] = node

    def setColor(self, colour):
        self.colour = colour

    def setDisplayFlag(self, on):
        self.display = on

    def setRenderFlag(self, on):
        self.render = on

    def layoutChildren(self):
        pass


def node(path):
    parts = path.strip("/").split("/")
    found = _roots.get("/" + parts[0])
    for part in parts[1:]:
        found = found.node(part) if found else None
    return found


def lopNodeTypeCategory():
    return "Lop"


def vopNodeTypeCategory():
    return "Vop"


def nodeType(category, name):
    calls.append(("nodeType", category, name))
    return NodeType(name) if name in config["node_types"] else None


class Color(tuple):
    def __new__(cls, rgb):
        return tuple.__new__(cls, rgb)


class fileChooserMode(object):
    Read, Write, ReadAndWrite = "Read", "Write", "ReadAndWrite"


class severityType(object):
    Message, ImportantMessage, Warning, Error = "Message", "ImportantMessage", "Warning", "Error"


def getenv(name, default=None):
    return config["env"].get(name, default)


def expandString(text):
    for name, value in config["env"].items():
        text = text.replace("$" + name, value)
    return text


class ui(object):
    @staticmethod
    def selectFile(**options):
        calls.append(("selectFile", options))
        return config["select_file"]

    @staticmethod
    def selectFromList(choices, **options):
        calls.append(("selectFromList", tuple(choices), options))
        return config["select_from_list"]

    @staticmethod
    def displayMessage(text, **options):
        calls.append(("displayMessage", text, options))
        return config["message_choice"]


reset()
