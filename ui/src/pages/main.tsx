import { App } from '../app/App';
import '../shared/base.css';
import { mountPage } from '../shared/mountPage';

mountPage(<App />, 'root', { breadcrumbs: true });
