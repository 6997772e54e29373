import '../analytics/pageSetup';
import { BridgeStatus } from '../shared/BridgeStatus';
import '../shared/base.css';
import { mountPage } from '../shared/mountPage';

mountPage(<BridgeStatus windowName="auto-record popup" />, 'popup-root');
