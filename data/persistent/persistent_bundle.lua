-- Content of data/persistent.blb: files the program needs whatever else is missing.
BUNDLE_PERSISTENT = { name = "persistent" }
