# Renders the pacing benchmark's CSV: each frame's period, and how far behind a fixed 16 ms
# schedule each pacer has fallen.   gnuplot -e "csv='in.csv'; png='out.png'" bench/pacing.gp
set datafile separator ','
set terminal pngcairo size 1000,700 font ',10'
set output png
set multiplot layout 2,1 title '300 frames of 5 ms of work, one 40 ms longer (frame 100), paced to 16 ms'
set key top right
set grid
set xrange [60:200]
set ylabel 'frame period (ms)'
set yrange [0:70]
plot csv using 1:2 skip 1 with lines lw 2 title 'asleep2(16)', \
     csv using 1:3 skip 1 with lines title 'asleep(16)', \
     csv using 1:4 skip 1 with lines title 'sleep(16)'
set ylabel 'behind the 16 ms schedule (ms)'
set xlabel 'frame'
set yrange [-40:200]
set xrange [0:299]
a = 0; b = 0; c = 0
plot csv using 1:(a = a + $2 - 16) skip 1 with lines lw 2 title 'asleep2(16)', \
     csv using 1:(b = b + $3 - 16) skip 1 with lines title 'asleep(16)', \
     csv using 1:(c = c + $4 - 16) skip 1 with lines title 'sleep(16)'
unset multiplot
