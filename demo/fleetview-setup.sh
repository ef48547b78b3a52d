#!/bin/sh
# Stand-in for the Fleet View setup program: notes that it ran and ends.
echo "Fleet View setup ran at $(date)" >> "${TMPDIR:-/tmp}/zelcora-demo-fleetview.log"
