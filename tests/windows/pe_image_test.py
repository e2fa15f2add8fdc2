#!/usr/bin/python3
"""Checks the header and every resource of the cross-built Parvola.exe against the image table."""
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile

EXE = Path(sys.argv.pop(1))
ROOT = Path(sys.argv.pop(1))
ICONS = ROOT / "icons"

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 0x0409
GROUP_SIZES = [32, 16, 24, 48, 64, 256]
# DLLs every Windows installation has; a toolchain runtime DLL here would break a plain copy.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll",
               "msvcrt.dll", "advapi32.dll", "oleaut32.dll", "shlwapi.dll", "comctl32.dll",
               "bcrypt.dll", "ws2_32.dll", "crypt32.dll"}


class Image(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = EXE.read_bytes()
        cls.pe = pefile.PE(data=cls.data)

    def resources(self):
        """(type, id, language) -> bytes for every leaf of the resource tree."""
        found = {}
        for rtype in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            self.assertIsNotNone(rtype.id, "resource type given by name")
            for rid in rtype.directory.entries:
                self.assertIsNotNone(rid.id, "resource identifier given by name")
                for lang in rid.directory.entries:
                    entry = lang.data.struct
                    found[(rtype.id, rid.id, lang.id)] = self.pe.get_data(entry.OffsetToData,
                                                                         entry.Size)
        return found

    def test_header(self):
        fh, oh = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(oh.Magic, 0x20B, "not PE32+")
        self.assertEqual(fh.Machine, 0x8664, "not x64")
        self.assertEqual(oh.Subsystem, 2, "not the Windows GUI subsystem")
        self.assertEqual((oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion), (6, 0))
        self.assertEqual((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion), (6, 0))
        # Executable image and large-address aware, nothing else (no "stripped" bits).
        self.assertEqual(fh.Characteristics, 0x0002 | 0x0020, hex(fh.Characteristics))
        # High-entropy ASLR, dynamic base, NX, terminal-server aware; no Control Flow Guard.
        self.assertEqual(oh.DllCharacteristics, 0x0020 | 0x0040 | 0x0100 | 0x8000,
                         hex(oh.DllCharacteristics))
        reloc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(reloc.Size, 0, "relocations stripped: dynamic base would not work")
        self.assertEqual((oh.SizeOfStackReserve, oh.SizeOfStackCommit), (0x100000, 0x1000))
        self.assertEqual((oh.SizeOfHeapReserve, oh.SizeOfHeapCommit), (0x100000, 0x1000))
        self.assertNotEqual(oh.CheckSum, 0)
        self.assertEqual(oh.CheckSum, self.pe.generate_checksum())

    def test_imports_only_system_dlls(self):
        dlls = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(dlls <= SYSTEM_DLLS, sorted(dlls - SYSTEM_DLLS))
        # The web view loader is looked up at run time, never imported.
        self.assertNotIn("webview2loader.dll", dlls)

    def test_resource_table_is_exactly_the_four_kinds(self):
        expected = {(RT_ICON, i, EN_US) for i in range(1, 7)}
        expected |= {(RT_GROUP_ICON, 32512, EN_US), (RT_VERSION, 1, EN_US),
                     (RT_MANIFEST, 1, EN_US)}
        self.assertEqual(set(self.resources()), expected)

    def test_icon_group_lists_images_one_to_six_in_order(self):
        res = self.resources()
        group = res[(RT_GROUP_ICON, 32512, EN_US)]
        reserved, kind, count = (int.from_bytes(group[i:i + 2], "little") for i in (0, 2, 4))
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        self.assertEqual(len(group), 6 + 14 * 6)
        for n, size in enumerate(GROUP_SIZES):
            with self.subTest(entry=n + 1):
                e = group[6 + 14 * n: 6 + 14 * (n + 1)]
                width, height, colors, zero = e[0], e[1], e[2], e[3]
                planes = int.from_bytes(e[4:6], "little")
                bits = int.from_bytes(e[6:8], "little")
                length = int.from_bytes(e[8:12], "little")
                image_id = int.from_bytes(e[12:14], "little")
                self.assertEqual((width, height), (size % 256, size % 256))
                self.assertEqual((colors, zero, planes, bits), (0, 0, 1, 32))
                self.assertEqual(image_id, n + 1)
                image = res[(RT_ICON, image_id, EN_US)]
                self.assertEqual(length, len(image))
                # The very PNG files the icon tests check for RGBA and opacity.
                self.assertEqual(image, (ICONS / "ico" / f"{size}x{size}.png").read_bytes())

    def test_version_block(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010002, 0))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004)
        self.assertEqual(fixed.FileType, 1)  # application
        self.assertEqual(fixed.FileSubtype, 0)
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        infos = {fi.Key: fi for fi in self.pe.FileInfo[0]}
        self.assertEqual(sorted(infos), [b"StringFileInfo", b"VarFileInfo"])
        tables = infos[b"StringFileInfo"].StringTable
        self.assertEqual([t.LangID for t in tables], [b"000004b0"])
        self.assertEqual(list(tables[0].entries.items()),
                         [(b"FileDescription", b"Parvola"), (b"ProductVersion", b"1.2.0"),
                          (b"ProductName", b"Parvola"), (b"FileVersion", b"1.2.0")])
        variables = [v.entry for v in infos[b"VarFileInfo"].Var]
        self.assertEqual(variables, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_is_common_controls_per_monitor_v2_and_long_paths(self):
        manifest = self.resources()[(RT_MANIFEST, 1, EN_US)]
        self.assertEqual(manifest, (ROOT / "packaging" / "windows" / "parvola.manifest").read_bytes())
        self.assertFalse(manifest.lstrip().startswith(b"<?xml"), "XML declaration present")
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        root = ET.fromstring(manifest.decode("utf-8"))
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual(root.attrib, {"manifestVersion": "1.0"})
        self.assertEqual([c.tag for c in root], [ns + "dependency", v3 + "application"])
        self.assertEqual([c.tag for c in root[0]], [ns + "dependentAssembly"])
        self.assertEqual([c.tag for c in root[0][0]], [ns + "assemblyIdentity"])
        identity = root[0][0][0]
        self.assertEqual(len(identity), 0)
        self.assertEqual(identity.attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})
        # Windows reads each setting only under its own namespace: a misspelt one is ignored
        # without a word, so the (namespace, name) pairs are what counts.
        settings = root[1]
        self.assertEqual([c.tag for c in settings], [v3 + "windowsSettings"])
        ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
        self.assertEqual({c.tag: c.text for c in settings[0]}, {
            ws2005 + "dpiAware": "true/pm",  # before Windows 10 1607
            ws2016 + "dpiAwareness": "PerMonitorV2, PerMonitor",
            ws2016 + "longPathAware": "true",
        })

    def test_no_crt_math_error_text(self):
        self.assertFalse(b"Argument domain error" in self.data, "the CRT's math-error text is linked in")


if __name__ == "__main__":
    unittest.main(verbosity=2)
