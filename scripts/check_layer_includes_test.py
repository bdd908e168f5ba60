#!/usr/bin/env python3
"""The layer-include check flags exactly the includes that bypass tarn/include/."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layer_includes  # noqa: E402


def write(root, path, text=""):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class CheckLayerIncludesTest(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            write(root, "tarn/include/tarn/database.h", '#include "tarn/detail/page_store/page.h"\n')
            write(root, "tarn/include/tarn/detail/page_store/page.h", '#include "tarn/detail/base/base.h"\n')
            write(root, "tarn/include/tarn/detail/base/base.h")
            write(root, "tarn/tests/page_test.cpp", '#include "page_store/commit.h"\n')
            write(root, "tarn/src/page_store/commit.h")
            write(root, "tarn/src/database/commit.cpp", '#include "page_store/commit.h"\n')
            for path, text in files.items():
                write(root, path, text)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_layer_includes.main(root)
            return status, out.getvalue()

    def test_public_headers_and_own_includes_pass(self):
        status, out = self.run_check({
            "lumora-graph/src/graph.cpp": '#include "tarn/database.h"\n#include <vector>\n#include "lumora_graph/x.h"\n',
        })
        self.assertEqual(status, 0, out)

    def test_every_way_into_the_internals_is_reported(self):
        cases = {
            "rooted internal": '#include "page_store/commit.h"\n',
            "angle-bracket internal": "#include <page_store/commit.h>\n",
            "missing public name": '#include "tarn/page.h"\n',
            "relative path": '#include "../../tarn/src/page_store/commit.h"\n',
            "detail header": '#include "tarn/detail/page_store/page.h"\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                status, out = self.run_check({"lumora-graph/src/graph.cpp": text})
                self.assertEqual(status, 1, out)
                self.assertIn("lumora-graph/src/graph.cpp:1:", out)

    def test_a_public_header_may_not_include_a_private_one(self):
        status, out = self.run_check({
            "tarn/include/tarn/table.h": '#include "tarn/database.h"\n#include "page_store/commit.h"\n',
        })
        self.assertEqual(status, 1, out)
        self.assertIn("tarn/include/tarn/table.h:2:", out)

    def test_base_layer_may_not_include_the_engine(self):
        status, out = self.run_check({"lumora-base/src/x.cpp": '#include "tarn/database.h"\n'})
        self.assertEqual(status, 1, out)
        self.assertIn("below the engine", out)


if __name__ == "__main__":
    unittest.main()
