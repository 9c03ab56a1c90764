window.navCached = true;
