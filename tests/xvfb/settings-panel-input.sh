# Sourced by the checks that work the real widget's settings panel with xdotool (after
# scripts/xvfb.sh, once the widget's window is up).
#
#   xvfb_bulgarian_keyboard    # a Bulgarian map on this server: xdotool then types Cyrillic with
#                              # keys the map has, instead of remapping a spare key for each
#                              # letter, which a busy client may read too late (a letter lost)
#   at X Y                     # a point of the widget's window on the screen
#   open_settings              # slides the panel out and opens the settings
#   type_into X Y TEXT         # TEXT typed over what the field at X Y holds

xvfb_bulgarian_keyboard() { setxkbmap -layout bg -variant phonetic; }
at() {
    eval "$(xdotool getwindowgeometry --shell "$(xvfb_widget_window)")"
    echo $((X + $1)) $((Y + $2))
}
open_settings() {
    xdotool mousemove $(at 340 60) click --repeat 2 --delay 60 1
    sleep 2.5
    xdotool mousemove $(at 605 46) click 1
    sleep 0.5
}
type_into() {
    xdotool mousemove $(at "$1" "$2") click 1
    sleep 0.3
    xdotool key Home shift+End
    xdotool type --delay 50 "$3"
    sleep 0.5
}
