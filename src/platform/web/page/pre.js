// Before the player starts: its folders are mounted on IndexedDB and read back from it, so
// a reload finds the registration, the preferences and the history where they were left;
// the page's origin is the player's server for a user (no runner's hook).
Module["preRun"] = Module["preRun"] || [];
Module["preRun"].push(function() {
  ENV["ARSTAGE_PAGE_ORIGIN"] = location.origin;
  ENV["ARSTAGE_FONT_DIR"] = "/app/fonts";
  FS.mkdir("/arstage");
  FS.mount(IDBFS, {}, "/arstage");
  addRunDependency("arstage-idbfs");
  FS.syncfs(true, function(err) {
    if (err) console.error("arstage: the data folder could not be read from IndexedDB: " + err);
    removeRunDependency("arstage-idbfs");
  });
});
