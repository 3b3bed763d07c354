# Shared by the paired benchmark scripts (sourced): timing one command and the
# median of a column. Needs $tmp, a scratch folder of the caller.

# Appends "wall cpu peakKB voluntarySwitches" of one command to a file
# (cpu = user + system).
run() {
    local out="$1"
    shift
    /usr/bin/time -f "%e %U %S %M %w" -o "$tmp/t" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f %d %d\n", $1, $2 + $3, $4, $5 }' "$tmp/t" >> "$out"
}

median() {  # column file
    sort -n -k"$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Peak memory in MB: the median of the peak-KB column.
median_mb() {  # file
    echo $(( $(median 3 "$1" | cut -d. -f1) / 1024 ))
}

host_line() {
    echo "host: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
}
