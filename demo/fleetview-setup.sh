#!/bin/sh
# Stand-in for the Fleet View setup program: notes in the user's own state folder that it ran,
# and ends.
folder="${XDG_STATE_HOME:-$HOME/.local/state}/zelcora"
mkdir -p "$folder" && echo "Fleet View setup ran at $(date)" >> "$folder/demo-fleetview.log"
