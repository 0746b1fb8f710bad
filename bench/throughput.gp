# Throughput by input size, one line a command, from bench/run.sh's table.
# gnuplot -e "data='throughput.tsv'; output='throughput.png'" throughput.gp
set terminal pngcairo size 800,480 font ",11"
set output output
set datafile separator "\t"
set title "Throughput by input size (higher is better)"
set xlabel "input size (MiB)"
set ylabel "MiB/s"
set logscale x 2
set key top left
set grid
set yrange [0:*]
commands = "Vorlamint copy cp perl"
plot for [i=1:4] data using (strcol(2) eq word(commands, i) ? $1 : NaN):4 \
     with linespoints linewidth 2 title word(commands, i)
