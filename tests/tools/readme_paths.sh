#!/bin/bash
# What the README names in the build folders is there: every program it
# quotes (`build/...` or `build-release/...`, not a folder ending in /) is an
# executable file of the build, and its line on ./run.sh names the folder that
# run.sh builds.
# Usage: readme_paths.sh SOURCE_DIR BINARY_DIR
set -u
src="$1" bin="$2"
readme="$src/README.md"
fail=0
# Backticked texts that begin with a build folder; the first word is the path.
while IFS= read -r quoted; do
  path=${quoted%% *}
  case "$path" in */) continue ;; esac
  rel=${path#*/}
  if [ -f "$bin/$rel" ] && [ -x "$bin/$rel" ]; then
    echo "ok   \`$quoted\`"
  else
    echo "FAIL \`$quoted\`: $rel is no program of the build ($( [ -d "$bin/$rel" ] && echo a folder || echo missing))"
    fail=1
  fi
done < <(grep -o '`build\(-release\)\?/[^`]*`' "$readme" | tr -d '`')

folder=$(sed -n 's/^cmake -S \. -B \([^ ]*\) .*/\1/p' "$src/run.sh" | head -1)
line=$(grep -m1 '^ *\./run\.sh  ' "$readme")
if [ -z "$folder" ] || [ -z "$line" ]; then
  echo "FAIL run.sh's build folder or the README's line on it not found"; fail=1
elif printf '%s' "$line" | grep -q -- "$folder/"; then
  echo "ok   the README's ./run.sh line names $folder/"
else
  echo "FAIL the README's ./run.sh line does not name $folder/, the folder run.sh builds: $line"; fail=1
fi
exit $fail
