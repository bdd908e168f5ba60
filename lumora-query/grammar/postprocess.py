#!/usr/bin/env python3
"""Steps of scripts/generate_parser.sh that the ANTLR tool cannot do itself.

keyword-literals LEXER.g4 LEXER.tokens
    Appends a literal name for every keyword rule to the .tokens file. A keyword
    rule is a sequence of two-letter sets such as [Mm][Aa][Tt][Cc][Hh]; the first
    letter of each set spells the literal ('MATCH', 'shortestPath').

cpp DIR
    Edits the generated C++ in DIR:
    - the grammar tables (deserialized ATN, decision caches) are built by the
      first lexer or parser constructed, once, instead of by a static object
      when the library is loaded;
    - u8"..." name literals become plain literals (char8_t under C++20 does not
      convert to std::string);
    - the rule `where` is reached through where_();
    - the parser header includes the contexts' common base class,
      CypherParserContext (src/parser/cypher_parser_context.h, included as
      "parser/cypher_parser_context.h");
    - the base visitor's default visit of children moves each child's result
      instead of copying it: the 4.9 runtime's antlrcpp::Any loses, on copy,
      any value whose copy constructor may throw (std::string, std::vector).
"""
import pathlib
import re
import sys

KEYWORD_RULE = re.compile(r"^([A-Z_]+)\s*:\s*((?:\[[A-Za-z]{2}\])+)\s*;", re.M)


def keyword_literals(grammar_path, tokens_path):
    grammar = pathlib.Path(grammar_path).read_text()
    tokens_file = pathlib.Path(tokens_path)
    types = {}
    for line in tokens_file.read_text().splitlines():
        name, _, value = line.rpartition("=")
        if not name.startswith("'"):
            types[name] = int(value)
    added = []
    for name, sets in KEYWORD_RULE.findall(grammar):
        letters = re.findall(r"\[([A-Za-z])([A-Za-z])\]", sets)
        for first, second in letters:
            if first.lower() != second.lower() or first == second:
                sys.exit(f"postprocess: {name}: set [{first}{second}] is not one letter in two cases")
        literal = "".join(first for first, _ in letters)
        added.append(f"'{literal}'={types[name]}")
    if len(added) != 64:
        sys.exit(f"postprocess: expected 64 keyword rules, found {len(added)}")
    with tokens_file.open("a") as f:
        f.write("\n".join(added) + "\n")


def replace_once(text, old, new, where):
    if text.count(old) != 1:
        sys.exit(f"postprocess: expected one '{old.strip()}' in {where}")
    return text.replace(old, new)


def lazy_tables(directory, cls):
    header = directory / f"{cls}.h"
    source = directory / f"{cls}.cpp"
    h = header.read_text()
    h = replace_once(h, "  static Initializer _init;\n", "", header.name)
    header.write_text(h)

    s = source.read_text()
    s = replace_once(s, f"{cls}::Initializer {cls}::_init;\n", "", source.name)
    ctor = re.compile(r"(" + cls + r"::" + cls + r"\((?:CharStream|TokenStream) \*input\) : \w+\(input\) \{\n)")
    if len(ctor.findall(s)) != 1:
        sys.exit(f"postprocess: constructor of {cls} not found")
    s = ctor.sub(
        lambda m: m.group(1)
        + "  // The tables are built by the first instance in the process, once;\n"
        + "  // later instances (on any thread) share them.\n"
        + "  static const Initializer tables;\n"
        + "  (void)tables;\n",
        s,
    )
    source.write_text(s)


def plain_literals(path):
    text = path.read_text()
    path.write_text(re.sub(r'\bu8"', '"', text))


def rename_where(path):
    text = path.read_text()
    path.write_text(re.sub(r"\bwhere\(\)", "where_()", text))


def include_context_base(path):
    text = path.read_text()
    text = replace_once(text, '#include "antlr4-runtime.h"\n',
                        '#include "antlr4-runtime.h"\n#include "parser/cypher_parser_context.h"\n', path.name)
    path.write_text(text)


MOVING_VISIT_CHILDREN = """\
  // Visits the children in order and returns the last child's result, moving
  // each result (a copied antlrcpp::Any drops values whose copy may throw).
  virtual antlrcpp::Any visitChildren(antlr4::tree::ParseTree *node) override {
    antlrcpp::Any result = defaultResult();
    for (antlr4::tree::ParseTree *child : node->children) {
      if (!shouldVisitNextChild(node, result)) {
        break;
      }
      result = child->accept(this);
    }
    return result;
  }

"""


def moving_visit_children(path):
    text = path.read_text()
    head = "class  CypherParserBaseVisitor : public CypherParserVisitor {\npublic:\n\n"
    text = replace_once(text, head, head + MOVING_VISIT_CHILDREN, path.name)
    path.write_text(text)


def cpp(directory):
    directory = pathlib.Path(directory)
    include_context_base(directory / "CypherParser.h")
    moving_visit_children(directory / "CypherParserBaseVisitor.h")
    for cls in ("CypherLexer", "CypherParser"):
        lazy_tables(directory, cls)
    for path in sorted(directory.glob("*.h")) + sorted(directory.glob("*.cpp")):
        plain_literals(path)
    for name in ("CypherParser.h", "CypherParser.cpp"):
        rename_where(directory / name)


def main(argv):
    if len(argv) == 4 and argv[1] == "keyword-literals":
        keyword_literals(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "cpp":
        cpp(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
