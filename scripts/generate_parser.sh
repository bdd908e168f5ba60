#!/usr/bin/env bash
# Regenerates lumora-query/src/parser/generated/ from lumora-query/grammar/*.g4.
#
# Needs the ANTLR 4.7.2 tool (Debian package antlr4, which needs Java); the
# build itself does not, because the generated files are committed. Running the
# script twice gives the same files.
#
# Steps:
#  1. generate the lexer;
#  2. add the keywords' literal names ('MATCH', 'shortestPath') to the lexer's
#     .tokens file, so the parser's vocabulary and its error messages name
#     keywords the way punctuation is named ('(' ); the keyword rules are letter
#     sets, for which the tool records no literal;
#  3. generate the parser, its visitor and its listener against that file;
#  4. post-process the C++ (lumora-query/grammar/postprocess.py): the grammar
#     tables are built once, on the first lexer or parser, instead of by a
#     static initialiser; the rule `where` is reached through `where_()`.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
grammar=$root/lumora-query/grammar
out=$root/lumora-query/src/parser/generated
antlr=${ANTLR4:-antlr4}

version=$("$antlr" 2>&1 | head -n 1 || true)
case $version in
  *"Version 4.7.2"*) ;;
  *) echo "generate_parser.sh: need the ANTLR 4.7.2 tool, found: $version" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$grammar/CypherLexer.g4" "$grammar/CypherParser.g4" "$work/"
cd "$work"

"$antlr" -Dlanguage=Cpp -package lumora_query -o lex CypherLexer.g4

python3 "$grammar/postprocess.py" keyword-literals \
  CypherLexer.g4 lex/CypherLexer.tokens

"$antlr" -Dlanguage=Cpp -package lumora_query -visitor -listener \
  -lib lex -o parse CypherParser.g4

rm -rf "$out.new"
mkdir -p "$out.new"
cp lex/CypherLexer.h lex/CypherLexer.cpp lex/CypherLexer.tokens lex/CypherLexer.interp "$out.new/"
cp parse/*.h parse/*.cpp parse/CypherParser.interp "$out.new/"
python3 "$grammar/postprocess.py" cpp "$out.new"

rm -rf "$out"
mv "$out.new" "$out"
echo "generated into ${out#$root/}"
