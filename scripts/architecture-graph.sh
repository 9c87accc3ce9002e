#!/usr/bin/env bash
# Draws the layers from the build's own target graph: docs/images/layers.svg (and the .dot
# it was made from). Needs cmake and Graphviz's dot (scripts/setup.sh installs both).
#
#   bash scripts/architecture-graph.sh          draw them again
#   bash scripts/architecture-graph.sh --check  only say whether the picture in docs/ is the
#                                               build's graph today (exit 1 if not)
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
[ "${1:-}" = "--check" ] && check=true
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Only this project's libraries and programs: no tests, examples, benchmarks or codecs.
# (pell_extras_pic is made with the other position-independent archives and linked by nothing.)
cat > "$work/CMakeGraphVizOptions.cmake" <<'CMAKE'
set(GRAPHVIZ_GRAPH_NAME "pell layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "upward_include|tqf16encoder|pell_test_support|make_samples|tqf16_sizes|pellcvt_dynamic|render_julia|pell_tests|pell_bench|fuzz_|pell_extras_pic")
CMAKE
cmake -S . -B "$work" -DPELL_BUILD_TESTS=OFF -DPELL_BUILD_EXAMPLES=OFF \
  --graphviz="$work/targets.dot" >/dev/null
# Bottom layer at the bottom (edges point from a user to what it uses), without the legend;
# dotted edges are private links.
sed -e 's/^digraph "\(.*\)" {/digraph "\1" {\n  rankdir = "BT";\n  node [fontname = "Helvetica"];/' \
  -e '/^subgraph clusterLegend {/,/^}/d' "$work/targets.dot" > "$work/layers.dot"
dot -Tsvg "$work/layers.dot" -o "$work/layers.svg"
if $check; then
  for file in layers.dot layers.svg; do
    if ! cmp -s "$work/$file" "docs/images/$file"; then
      echo "docs/images/$file is not the build's target graph today: run bash scripts/architecture-graph.sh"
      diff "docs/images/$file" "$work/$file" | head -n 20 || true
      exit 1
    fi
  done
  echo "docs/images/layers.svg is the build's target graph"
  exit 0
fi
mkdir -p docs/images
cp "$work/layers.dot" "$work/layers.svg" docs/images/
echo "wrote docs/images/layers.svg"
