"""Builds the extension module of the korval package with CMake for pip.

The metadata is in pyproject.toml. The extension is the CMake target
korval_python, built for the interpreter that runs this file, in
build/pip, and copied into the package.
"""
import pathlib
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution


class BuildWithCMake(build_py):
    def run(self):
        super().run()
        source = pathlib.Path(__file__).resolve().parent
        build = source / "build" / "pip"
        subprocess.run(["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DKORVAL_BUILD_TESTS=OFF", "-DKORVAL_BUILD_BENCHMARKS=OFF",
                        "-DKORVAL_BUILD_CLI=OFF", "-DKORVAL_BUILD_PYTHON=ON",
                        f"-DKORVAL_PYTHON={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "korval_python"], check=True)
        target = pathlib.Path(self.build_lib) / "korval"
        for extension in (build / "python" / "korval").glob("_korval*.so"):
            shutil.copy2(extension, target / extension.name)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithCMake}, distclass=BinaryDistribution)
