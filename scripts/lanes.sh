# Sourced by test.sh and sanitize.sh: CTest runs under a virtual X screen,
# failing when any selected test did not run, and the time each phase took.

export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1

phase_names=()
phase_seconds=()
phase_started=0

phase_start() {
  phase_names+=("$1")
  phase_started=$(date +%s)
}

phase_end() {
  phase_seconds+=($(($(date +%s) - phase_started)))
}

# Also when a phase failed: that one is counted to the moment of failing.
phase_report() {
  [ ${#phase_seconds[@]} -lt ${#phase_names[@]} ] && phase_end
  local i line="" total=0
  for i in "${!phase_names[@]}"; do
    line+="${phase_names[$i]} ${phase_seconds[$i]} s, "
    total=$((total + phase_seconds[i]))
  done
  echo "phases: ${line}total ${total} s (load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores)"
}

# run_ctest BUILD TIMEOUT CTEST_ARGS...: every test selected must run and
# pass; one that skipped (a dependency missing) fails the run.
run_ctest() {
  local build=$1 timeout=$2
  shift 2
  local log cache code=0
  log=$(mktemp /tmp/rovel-ctest.XXXXXX)
  # Fixtures that take seconds to make are made once per run and shared by
  # its test processes (tests/support/fixture_cache.h).
  cache=$(mktemp -d /tmp/rovel-fixtures.XXXXXX)
  (cd "$build" && ROVEL_FIXTURE_CACHE=$cache xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    ctest --output-on-failure --no-tests=error --timeout "$timeout" "$@") 2>&1 | tee "$log" || code=$?
  if grep -q "The following tests did not run" "$log"; then
    echo "FAILED: tests were skipped; the full run does not pass on skips" >&2
    code=1
  fi
  rm -rf "$log" "$cache"
  return $code
}

# run_lanes BUILD TIMEOUT [CTEST_ARGS...]: every lane; the real-clock lane
# last and alone, so that nothing else loads the machine while it times.
run_lanes() {
  local build=$1 timeout=$2
  shift 2
  run_ctest "$build" "$timeout" -j "$(nproc)" -LE '^realtime$' "$@"
  run_ctest "$build" "$timeout" -L '^realtime$' "$@"
}
