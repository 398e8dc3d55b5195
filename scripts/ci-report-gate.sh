#!/usr/bin/env bash
# Decides a CI run of the verification kit from its report, not from the
# kit's exit status alone:
#   scripts/ci-report-gate.sh REPORT_DIR
# Fails (exit 1, with the reason) when REPORT_DIR/report.xml is missing or
# holds no case (the kit did not run), when every case is skipped or manual
# (it could not play anything here), or when a case failed. Otherwise it
# prints what the report counted and exits 0.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: scripts/ci-report-gate.sh REPORT_DIR" >&2; exit 2; }
xml=$1/report.xml
fail() { echo "ci-report-gate: $1" >&2; exit 1; }

[ -f "$xml" ] || fail "no report at $xml: the kit did not run, or ended before writing it"
# The kit writes each element on a line of its own: one <testcase> per case,
# with a <failure> or <skipped> (manual cases too) inside it.
cases=$(grep -c '^[[:space:]]*<testcase ' "$xml" || true)
failed=$(grep -c '^[[:space:]]*<failure ' "$xml" || true)
skipped=$(grep -c '^[[:space:]]*<skipped ' "$xml" || true)
[ "$cases" -gt 0 ] || fail "the report at $xml holds no case"
played=$((cases - skipped))
[ "$played" -gt 0 ] || fail "every one of the $cases cases was skipped or manual: nothing was played on this machine"
[ "$failed" -eq 0 ] || fail "$failed of the $cases cases failed (report.md in the artifact says what each observed)"
echo "ci-report-gate: $cases cases, $((played - failed)) passed, $skipped skipped or manual"
