import '../analytics/pageSetup';
import { App } from '../app/App';
import { isDesktop } from '../bridge';
import { openBrowserCacheDb } from '../network/browserCacheDb';
import { serviceAnswers } from '../network/serviceAnswers';
import '../shared/base.css';
import '../shared/main.css';
import { mountPage } from '../shared/mountPage';

// In a browser the last service answers are kept in the browser's cache database; the desktop
// program keeps its data in the local database instead.
if (!isDesktop()) {
  openBrowserCacheDb()
    .then((db) => serviceAnswers().setPersistent(db))
    .catch((err) => console.warn('[Cache] The browser cache database could not be opened:', err));
}

mountPage(<App />, 'root', { breadcrumbs: true });
