#!/usr/bin/env python3
"""The layer-include check flags exactly the includes that bypass tarn/include/
or reach a later stage of lumora-query."""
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
            for header in ("parser/lexer.h", "ast/tree.h", "values/value_cmp.h", "check/params.h",
                           "plan/match_part.h", "exec/run/executor.h", "exec/read/scans.h"):
                write(root, f"lumora-query/src/{header}")
            write(root, "lumora-query/include/lumora_query/ast.h")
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

    def test_a_query_stage_includes_earlier_stages_and_the_layers_below(self):
        status, out = self.run_check({
            "lumora-query/src/ast/build.cpp": '#include "parser/lexer.h"\n#include "lumora_query/ast.h"\n',
            "lumora-query/src/values/cmp.cpp": '#include "values/value_cmp.h"\n#include "lumora_graph/x.h"\n',
            "lumora-query/src/check/semantic.cpp": '#include "ast/tree.h"\n#include "values/value_cmp.h"\n',
            "lumora-query/src/plan/cost.cpp": '#include "check/params.h"\n#include "tarn/database.h"\n',
            "lumora-query/src/exec/run/driver.cpp": '#include "plan/match_part.h"\n#include "exec/read/scans.h"\n',
            # The folders under exec/ use each other, in both directions.
            "lumora-query/src/exec/read/scans.cpp": '#include "exec/run/executor.h"\n#include "scans.h"\n',
            "lumora-query/tests/exec_test.cpp": '#include "exec/run/executor.h"\n',
        })
        self.assertEqual(status, 0, out)

    def test_an_include_of_a_later_query_stage_is_reported(self):
        cases = {
            "ast includes check": ("lumora-query/src/ast/debug_text.cpp", '#include "check/params.h"\n'),
            "parser includes ast": ("lumora-query/src/parser/parse.cpp", '#include "ast/tree.h"\n'),
            "ast includes values": ("lumora-query/src/ast/literals.cpp", '#include "values/value_cmp.h"\n'),
            "values includes check": ("lumora-query/src/values/fns.cpp", '#include "check/params.h"\n'),
            "values includes ast": ("lumora-query/src/values/fns.cpp", '#include "ast/tree.h"\n'),
            "check includes plan": ("lumora-query/src/check/kind.h", '#include "plan/match_part.h"\n'),
            "plan includes exec": ("lumora-query/src/plan/explain.cpp", '#include "exec/run/executor.h"\n'),
            "relative path": ("lumora-query/src/ast/debug_text.cpp", '\n#include "../check/params.h"\n'),
        }
        for name, (path, text) in cases.items():
            with self.subTest(name):
                status, out = self.run_check({path: text})
                self.assertEqual(status, 1, out)
                line = text.count("\n")
                self.assertIn(f"{path}:{line}:", out)
                self.assertIn("lumora-query's stages", out)


if __name__ == "__main__":
    unittest.main()
