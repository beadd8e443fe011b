# Median time of every tool on every workload, from results.csv; called with csv and png set.
set datafile separator ","
set terminal pngcairo size 1400,700 font "sans,10"
set output png
set title "Kelvo against the tools a user would run instead (median wall time, log scale)"
set ylabel "seconds"
set logscale y
set grid ytics
set style fill solid 0.8 border -1
set boxwidth 0.8
set xtics rotate by -50 left noenhanced
set key off
set bmargin 11
# One colour per workload; Kelvo's bars dark.
workload_colour(w) = (w eq "small-zip") ? 0x4477aa : (w eq "mixed") ? 0x228833 : \
                     (w eq "large-zip") ? 0xccbb44 : (w eq "large-arj") ? 0xee6677 : 0xaa3377
is_kelvo(t) = strstrt(t, "kelvo") == 1
colour(w, t) = is_kelvo(t) ? 0x222222 : workload_colour(w)
plot csv every ::1 using 0:3:(colour(strcol(1), strcol(2))):xtic(strcol(1)." ".strcol(2)) \
     with boxes lc rgb variable
