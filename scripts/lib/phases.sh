# Wall time of a script's phases, said one line each at its end (on failure too), so that a slow
# phase shows in every log. Sourced by scripts/test and scripts/test-tsan:
#   phase_begin "sanitizer build"; ...; phase_end
# A script run from another that keeps phases (OZRA_PHASES_FILE set) adds its lines to the
# caller's; the outermost script prints them all, with the processor count, when it exits.
if [ -z "${OZRA_PHASES_FILE:-}" ]; then
  OZRA_PHASES_FILE=$(mktemp)
  export OZRA_PHASES_FILE
  ozra_phases_owner=1
  trap 'ozra_phases_report $?' EXIT
else
  trap 'ozra_phases_close $?' EXIT
fi
ozra_phase_name=""
ozra_phase_start=0

phase_begin() {
  phase_end
  ozra_phase_name=$1
  ozra_phase_start=$(date +%s)
}

# An optional argument is said after the time (what the phase did).
phase_end() {
  if [ -n "$ozra_phase_name" ]; then
    local seconds=$(( $(date +%s) - ozra_phase_start ))
    printf 'phase: %-40s %5d s (%d min %02d s)%s\n' "$ozra_phase_name" "$seconds" $((seconds / 60)) \
      $((seconds % 60)) "${1:+, $1}" >> "$OZRA_PHASES_FILE"
    ozra_phase_name=""
  fi
}

# Ends the phase still open when the script exits.
ozra_phases_close() {
  local status=$1
  if [ "$status" -ne 0 ]; then phase_end "stopped here (status $status)"; else phase_end; fi
  exit "$status"
}

ozra_phases_report() {
  local status=$1
  if [ "$status" -ne 0 ]; then phase_end "stopped here (status $status)"; else phase_end; fi
  echo
  echo "phases of ${0##*/} (wall time):"
  cat "$OZRA_PHASES_FILE"
  echo "processors: $(nproc)"
  rm -f "$OZRA_PHASES_FILE"
  exit "$status"
}
