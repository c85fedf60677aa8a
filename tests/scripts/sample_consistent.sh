#!/bin/bash
# The sample catalog agrees with itself: its generator's check passes (series pages against
# the models' marks and watts, handbook pages against the list rows) and the committed CSV
# files are the ones the generator writes.
set -u
python3 "$KX_SRC/data/catalog/make_sample.py" --check || { echo "FAIL: the sample catalog's check"; exit 1; }
echo ok
