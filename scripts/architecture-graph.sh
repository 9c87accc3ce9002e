#!/usr/bin/env bash
# Draws the layers from the build's own target graph: docs/images/layers.svg (and the .dot
# it was made from). Needs cmake and Graphviz's dot (scripts/setup.sh installs both).
#
#   bash scripts/architecture-graph.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Only this project's libraries and programs: no tests, examples, benchmarks or codecs.
cat > "$work/CMakeGraphVizOptions.cmake" <<'CMAKE'
set(GRAPHVIZ_GRAPH_NAME "pell layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "upward_include|tqf16encoder|make_samples|render_julia|pell_tests|pell_bench|fuzz_")
CMAKE
cmake -S . -B "$work" -DPELL_BUILD_TESTS=OFF -DPELL_BUILD_EXAMPLES=OFF \
  --graphviz="$work/targets.dot" >/dev/null
mkdir -p docs/images
# Bottom layer at the bottom (edges point from a user to what it uses), without the legend;
# dotted edges are private links.
sed -e 's/^digraph "\(.*\)" {/digraph "\1" {\n  rankdir = "BT";\n  node [fontname = "Helvetica"];/' \
  -e '/^subgraph clusterLegend {/,/^}/d' "$work/targets.dot" > docs/images/layers.dot
dot -Tsvg docs/images/layers.dot -o docs/images/layers.svg
echo "wrote docs/images/layers.svg"
