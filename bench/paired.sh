# Whole processes timed in paired rounds, for bench/song-vs-xmp.sh and bench/intro-figures.sh
# (sourced). On a shared machine the load changes from one second to the next: each ratio comes
# from two runs of one round, next to each other, and the figures are the medians of the rounds
# with their range.

# The machine's load average and its processors, for the figures' heading.
bench_load() { echo "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"; }

# Runs a command as a whole process and prints its wall seconds and peak memory in KiB; what it
# printed is left in $scratch/bench-out. A failing command ends the bench with what it said last.
bench_time() {
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$scratch/bench-mem" "$@" >"$scratch/bench-out" 2>"$scratch/bench-err"; then
    echo "bench: $* failed: $(tail -n 3 "$scratch/bench-err")" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  LC_ALL=C awk -v s="$start" -v e="$end" -v m="$(tail -n 1 "$scratch/bench-mem")" 'BEGIN { printf "%.6f %d\n", e - s, m }'
}

# A figure from a file of rounds, one line each: "WORK WALL PEAK" of this side, then optionally
# "WORK WALL PEAK" of the other side of the same round. Prints the median rate (work per wall
# second) and wall time of each side and, with two sides, the median of the rounds' ratios of
# this side's rate to the other's, with their smallest and largest.
#   bench_figure LABEL FILE
bench_figure() {
  LC_ALL=C awk -v label="$1" '
    function median(v, n,    i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    {
      ++n; ra[n] = $1 / $2; wa[n] = $2; if ($3 > pa) pa = $3
      if (NF >= 6) { two = 1; rb[n] = $4 / $5; wb[n] = $5; if ($6 > pb) pb = $6; q[n] = ra[n] / rb[n] }
    }
    END {
      line = sprintf("  %-30s %8.1fx %7.3f s %6.1f MiB", label, median(ra, n), median(wa, n), pa / 1024)
      if (two) {
        lo = hi = q[1]; for (i = 2; i <= n; ++i) { if (q[i] < lo) lo = q[i]; if (q[i] > hi) hi = q[i] }
        line = line sprintf("   %8.1fx %7.3f s %6.1f MiB   %5.2f (%.2f-%.2f)", median(rb, n), median(wb, n), pb / 1024, median(q, n), lo, hi)
      }
      print line
    }' "$2"
}
