# SPDX-License-Identifier: MIT
# Renders the pacing benchmark's CSVs: each steady frame's period for the three waits, the
# tick-count anchor faded behind each; on the left under Wine as it is, on the right under
# the model of Windows at its default timer resolution.
#   gnuplot -e "csv='wine.csv'; model='default.csv'; png='out.png'" bench/pacing.gp
set datafile separator ','
set terminal pngcairo size 1400,800 font ',10'
set output png
set multiplot layout 3,2 title '300 frames of 5 ms of work, paced to 16 ms: each frame''s period (left: Wine; right: Windows at its default timer resolution, modelled)'
set key top right
set grid
set xrange [0:299]
set ylabel 'period (ms)'
set yrange [0:26]
do for [f in csv.' '.model] {
  plot f using 1:5 skip 1 with lines lc rgb '#c8c8c8' title 'asleep2(16) on the tick count (before)', \
       f using 1:2 skip 1 with lines lw 2 lc rgb '#1f5fbf' title 'asleep2(16)'
}
do for [f in csv.' '.model] {
  plot f using 1:6 skip 1 with lines lc rgb '#c8c8c8' title 'asleep(16) on the tick count (before)', \
       f using 1:3 skip 1 with lines lw 2 lc rgb '#bf5f1f' title 'asleep(16)'
}
set xlabel 'frame'
do for [f in csv.' '.model] {
  plot f using 1:7 skip 1 with lines lc rgb '#c8c8c8' title 'sleep(16) before', \
       f using 1:4 skip 1 with lines lw 2 lc rgb '#3f9f3f' title 'sleep(16): 16 ms on top of the work'
}
unset multiplot
