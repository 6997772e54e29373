import { Component, type ErrorInfo, type ReactNode } from 'react';
import { isDesktop } from '../bridge';
import { crashReporter } from '../crash/shared';

interface Props {
  children: ReactNode;
  /** route that "Go Home" reloads on */
  homeRoute?: string;
}

export class PageErrorBoundary extends Component<Props, { error: Error | null }> {
  state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[PageErrorBoundary] Uncaught render error:', error, info.componentStack);
    crashReporter().captureException(error, { componentStack: info.componentStack });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <main className="centered" role="alert">
        <h1>Something went wrong</h1>
        <p>An unexpected error occurred while loading this page.</p>
        <div className="row">
          <button className="primary" onClick={() => this.setState({ error: null })}>
            Try Again
          </button>
          <button
            onClick={() => {
              const home = this.props.homeRoute ?? '/app';
              if (isDesktop()) {
                window.location.hash = `#${home}`;
                window.location.reload();
              } else {
                window.location.assign(home);
              }
            }}
          >
            Go Home
          </button>
        </div>
      </main>
    );
  }
}
