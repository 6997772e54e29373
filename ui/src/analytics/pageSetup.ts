// Imported first by the entry scripts of the main page, the overlay and the popup: the page's
// analytics client is set up as soon as its script loads, before the page's own code runs.
import { analytics } from './shared';

analytics();
