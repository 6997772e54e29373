import '../analytics/pageSetup';
import { BridgeStatus } from '../shared/BridgeStatus';
import '../shared/base.css';
import { mountPage } from '../shared/mountPage';

mountPage(<BridgeStatus windowName="overlay" />, 'overlay-root');
