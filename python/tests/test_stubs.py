"""The type stubs name what the module has, so that editors complete it."""
import ast
import pathlib

import korval


def stubbed():
    """Names the stub file beside the installed package gives, per class."""
    tree = ast.parse((pathlib.Path(korval.__file__).parent / "__init__.pyi").read_text())
    names = {"": set()}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = {item.name if isinstance(item, ast.FunctionDef) else item.target.id
                                for item in node.body
                                if isinstance(item, (ast.FunctionDef, ast.AnnAssign))}
            names[""].add(node.name)
        elif isinstance(node, ast.FunctionDef):
            names[""].add(node.name)
    return names


def public(names):
    return {name for name in names if not name.startswith("_")}


def test_stubs_name_every_public_class_function_and_member():
    stubs = stubbed()
    assert public(stubs[""]) >= set(korval.__all__)
    for name in korval.__all__:
        if name == "Error" or not isinstance(getattr(korval, name), type):
            continue
        assert public(dir(getattr(korval, name))) == public(stubs[name]), name
