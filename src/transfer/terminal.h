// The GPS terminal: the receiver's sentences shown, command lines sent.
#pragma once

void terminal();
