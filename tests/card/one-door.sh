#!/bin/bash
# The token layer reaches the module only through CCardDoor: no other file
# of card/ calls a function of the list or holds the list itself.
# Usage: one-door.sh SOURCE_DIR
set -u
card="$1/card"
door="$card/PKCS11/CCardDoor"
if [ ! -f "$door.h" ] || [ ! -f "$door.cpp" ]; then
    echo "no door at $door.h/.cpp"
    exit 1
fi
sources=$(find "$card" -name '*.cpp' -o -name '*.h' | grep -v "^$door\.")
if [ -z "$sources" ]; then
    echo "no sources under $card"
    exit 1
fi
# A call through the list (list->C_x, list.C_x) or the list's type.
bypass=$(grep -nE '(->|\.)[[:space:]]*C_[A-Za-z]+|CK_FUNCTION_LIST_PTR|CK_FUNCTION_LIST[[:space:]]*\*' $sources)
if [ -n "$bypass" ]; then
    echo "module calls that bypass CCardDoor:"
    echo "$bypass"
    exit 1
fi
echo "every module call of card/ goes through CCardDoor"
