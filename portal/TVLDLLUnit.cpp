// The portal client library's front door: its COM object and exports arrive here.
