# The wheel of the Python module ptpclass, from a built tree: the module as
# built, with the library, its companions and the camera data in
# ptpclass.libs beside it, where the module looks first. Nothing is
# compiled here.
#   PTPCLASS_BUILD_DIR=build python3 -m build --wheel --no-isolation packaging/wheel
import os
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

build = Path(os.environ["PTPCLASS_BUILD_DIR"])
cache = (build / "CMakeCache.txt").read_text().splitlines()
version = next(line.split("=", 1)[1] for line in cache if line.startswith("CMAKE_PROJECT_VERSION:"))
MODULE_FILES = ("libptpclass.so", "Brelm.so", "Varlisk.so", "Varlisk.json")


class PrebuiltModule(build_ext):
    """Copies the built module and the library's folder instead of compiling."""

    def build_extension(self, ext):
        built = next((build / "python").glob("ptpclass.*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)
        libs = target.parent / "ptpclass.libs"
        libs.mkdir(exist_ok=True)
        for name in MODULE_FILES:
            shutil.copy2(build / "lib" / name, libs / name)
        # Without the build's debugging sections, as Debian's packages ship them.
        for binary in [target, *libs.glob("*.so")]:
            subprocess.run(["strip", "--strip-unneeded", str(binary)], check=True)


setup(
    name="ptpclass",
    version=version,
    description="Camera control over PTP: cameras, files, downloads, capture, properties and events",
    long_description="The Python module of ptpclass, with the library and its companions inside.",
    python_requires=">=3.11",
    ext_modules=[Extension("ptpclass", sources=[])],
    cmdclass={"build_ext": PrebuiltModule},
    zip_safe=False,
)
