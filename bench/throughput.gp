# Throughput by input size, one line a command, from bench/run.sh's data:
# blocks of "size<TAB>command<TAB>seconds<TAB>MiB/s", one block a command.
# gnuplot -e "data='throughput.dat'; output='throughput.png'" throughput.gp
set terminal pngcairo size 800,480 font ",11"
set output output
set datafile separator "\t"
set title "Throughput by input size (higher is better)"
set xlabel "input size (MiB)"
set ylabel "MiB/s"
set logscale x 2
set key bottom right
set grid
set yrange [0:*]
titles = "Vorlamint streaming-copy cp perl-one-liner"
plot for [i=1:words(titles)] data index (i - 1) using 1:4 \
     with linespoints linewidth 2 title word(titles, i)
