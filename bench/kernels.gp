# In-memory throughput by page shape, one bar a kernel, from bench/speed.sh:
# a header "shape<TAB>kernel...", then one row a shape of GB/s.
# gnuplot -e "data='kernels.dat'; output='kernels.png'" kernels.gp
set terminal pngcairo size 800,480 font ",11"
set output output
set datafile separator "\t"
set title "In-memory throughput by page shape (higher is better)"
set ylabel "GB/s"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set key top left autotitle columnheader
set grid ytics
set yrange [0:*]
columns = system("head -n 1 '" . data . "' | awk -F'\t' '{ print NF }'")
plot for [i=2:columns] data using i:xtic(1)
