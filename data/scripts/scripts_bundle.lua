-- Content of data/scripts.blb: level, mechanic and object scripts.
BUNDLE_SCRIPTS = { name = "scripts" }
