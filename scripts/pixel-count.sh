# Sourced by the Xvfb checks: counting pixels of one colour in a screenshot.

# Pixels of exactly one colour, or (with !) of any other colour.
count() {  # count [!]COLOUR IMAGE
    local colour=${1#!} ops
    if [ "${1:0:1}" = "!" ]; then
        ops=(-fill white +opaque "$colour" -fill black -opaque "$colour")
    else
        ops=(-fill black +opaque "$colour" -fill white -opaque "$colour")
    fi
    convert "$2" -alpha off "${ops[@]}" -format '%[fx:round(mean*w*h)]' info:
}
magenta='#ff00ff'
green='rgb(0,128,0)'
