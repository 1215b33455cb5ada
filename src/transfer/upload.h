// Upload of the survey data files to a PC over the instrument's port.
#pragma once

int upload_files();
